# Runs the layer check on the project and on the fixture, and compares what it reports.
set(check ${ROOT}/cmake/CheckLayers.cmake)

execute_process(COMMAND ${CMAKE_COMMAND} -DFELLUMBRA_LAYERS_ROOT=${ROOT} -P ${check}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the project's own tree fails the layer check:\n${err}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -DFELLUMBRA_LAYERS_ROOT=${FIXTURE} -P ${check}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "the layer check passed the fixture tree")
endif()
set(expected
    "core/App.h: #include \"app/Velmora.h\": core/ includes app/"
    "core/Scene.cpp: #include \"Velmora/src/ClassBase/CWorld.h\": core/ includes Velmora/"
    "shell/Gl.cpp: #include <GL/gl.h>: a header of the platform's libraries"
    "settings/Dialog.h: #  include <FL/Fl.H>: a header of the platform's libraries"
    "sound/Mixer.cpp: #include <SDL2/SDL.h>: a header of the platform's libraries"
    "sound/Mixer.cpp: #include <X11/Xlib.h>: a header of the platform's libraries"
    "datapack/Image.cpp: #include <stb/stb_image.h>: a header of the platform's libraries"
    "Velmora/src/ClassBase/Up.cpp: #include \"../Tracks.h\": an include that climbs"
    "Velmora/src/ClassBase/Up.cpp: #include <epoxy/gl.h>: a header of the platform's libraries"
    "Velmora/src/ClassBase/Up.cpp: #include \"app/Velmora.h\": Velmora/ includes app/")
set(missing "")
foreach(e IN LISTS expected)
  string(FIND "${err}" "${e}" at)
  if(at EQUAL -1)
    list(APPEND missing "${e}")
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "the layer check did not report:\n  ${text}\nIt said:\n${err}")
endif()
# One line per offending include, and nothing from the allowed ones (app/, platform/, tools/,
# the core's own and platform includes).
string(REGEX MATCHALL "[^\n]*: #[ \t]*include[^\n]*" lines "${err}")
list(LENGTH lines n)
list(LENGTH expected n_expected)
if(NOT n EQUAL n_expected)
  message(FATAL_ERROR "the layer check reported ${n} lines, not ${n_expected}:\n${err}")
endif()
