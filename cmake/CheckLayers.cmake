# The layers, checked on the includes of the sources: the system code (shell, core, settings,
# datapack, the scene, sound and the application object) includes no SDL, OpenGL, X11, FLTK or stb
# header, only the platform's own; the core includes neither the scene nor the application object,
# and the scene not the application object; and no include climbs out of its folder with "../".
# Configuring fails on the first tree that breaks one of them, with every offending line.
#
# In a build: include(cmake/CheckLayers.cmake) and fellumbra_check_layers(<source root>).
# As a script: cmake -DFELLUMBRA_LAYERS_ROOT=<root> -P cmake/CheckLayers.cmake

set(FELLUMBRA_SYSTEM_FOLDERS shell core settings datapack Velmora sound app)

# Libraries of the platform the system code may not see, as include prefixes.
set(FELLUMBRA_PLATFORM_ONLY_INCLUDES
    "SDL.h" "SDL2/" "SDL_" "GL/" "GLES" "epoxy/" "FL/" "X11/" "stb/" "stb_" "systemd/")

# Folders a system folder may not include from (the folder the include names, at the root).
set(FELLUMBRA_FORBIDDEN_core Velmora app)
set(FELLUMBRA_FORBIDDEN_Velmora app)

function(fellumbra_layer_violations root out_var)
  set(found "")
  foreach(folder IN LISTS FELLUMBRA_SYSTEM_FOLDERS)
    file(GLOB_RECURSE files "${root}/${folder}/*.cpp" "${root}/${folder}/*.h")
    list(SORT files)
    foreach(f IN LISTS files)
      file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include")
      file(RELATIVE_PATH rel "${root}" "${f}")
      foreach(line IN LISTS lines)
        if(NOT line MATCHES "#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"]")
          continue()
        endif()
        set(name "${CMAKE_MATCH_2}")
        set(why "")
        foreach(prefix IN LISTS FELLUMBRA_PLATFORM_ONLY_INCLUDES)
          string(FIND "${name}" "${prefix}" at)
          if(at EQUAL 0)
            set(why "a header of the platform's libraries in system code")
          endif()
        endforeach()
        if(name MATCHES "^\\.\\./" OR name MATCHES "/\\.\\./")
          set(why "an include that climbs with ../ (include from the project's root)")
        endif()
        foreach(banned IN LISTS FELLUMBRA_FORBIDDEN_${folder})
          if(name MATCHES "^${banned}/")
            set(why "${folder}/ includes ${banned}/, a layer above it")
          endif()
        endforeach()
        if(why)
          list(APPEND found "${rel}: ${line}: ${why}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

function(fellumbra_check_layers root)
  fellumbra_layer_violations("${root}" found)
  if(found)
    list(JOIN found "\n  " text)
    message(FATAL_ERROR "Includes that break the layers:\n  ${text}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND FELLUMBRA_LAYERS_ROOT)
  fellumbra_check_layers("${FELLUMBRA_LAYERS_ROOT}")
  message(STATUS "The includes keep the layers")
endif()
