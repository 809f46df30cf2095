// The lines of the diagnostic log, in one place: the line formats, the fixed texts of the core, the
// shell and the scene, the source names their failure lines carry, and the codes with which the
// world reports an asset that did not load. Each text is the exact bytes the log holds.
#pragma once

#include "DebugLog.h"

// Line formats. Macros, so the compiler checks each call's arguments against its format.
#define LOG_FMT_TEXT "%s\n"                                     // a progress or failure message
#define LOG_FMT_LABEL_TEXT "%s\t%s\n"                           // a label and a text
#define LOG_FMT_LABEL_NUMBER "%s\t%d\n"                         // a label and a number
#define LOG_FMT_DEVICE_RESULT "0x%08x\n"                        // the last result of device creation
#define LOG_FMT_TARGET_RESULT "error = 0x%x\n"                  // the result of a failed render target
#define LOG_FMT_SIZE "%d x %d\n"                                // width and height of the back buffer
#define LOG_FMT_FAILED_CALL "%d %s %d\n"                        // result code, source name, position
#define LOG_FMT_REJECTED_STAGE "stage %d, type %d, value %d\n"  // after a rejected stage state
#define LOG_FMT_ERROR "***ERROR!!! %s\n"                        // an error of the render buffers
#define LOG_FMT_ERROR_PLACE "[ %s %d ]\n"                       // source name and line of that error

namespace LogText {
// The shell.
inline constexpr char kCommandLine[] = "command line";
inline constexpr char kErrorCreateWindow[] = "error create window";
inline constexpr char kErrorCreateMainWindow[] = "error create window (m_hWnd)";
inline constexpr char kDetectedKey[] = "detected pressed any key";
inline constexpr char kDetectedMouseMove[] = "detected mouse move";

// The core.
inline constexpr char kVelmoraInit[] = "CVelmora::Init()";
inline constexpr char kCreateDevice[] = "EE_Core_CreateD3Device";
inline constexpr char kDisplayModeFailed[] = "GetAdapterDisplayMode failed";
inline constexpr char kHalHardware[] = "hal hardware";
inline constexpr char kHalSoftware[] = "hal software";
inline constexpr char kRefSoftware[] = "ref software";
inline constexpr char kErrorCreateDevice[] = "error create 3d device (unknown error code)";
inline constexpr char kInitDevice[] = "EE_Core_InitD3Device";
inline constexpr char kInitDeviceOk[] = "EE_Core_InitD3Device - ok";
inline constexpr char kVelmoraInitDevice[] = "CVelmora::EE_Core_InitD3Device()";
inline constexpr char kDrawLoading[] = "EE_Core_DrawLoading";

// The scene. The lines that end in a line feed are whole lines.
inline constexpr char kErrorLoadTexture[] = "error load texture";
inline constexpr char kErrorBlendTarget0[] = "error create render target 0";
inline constexpr char kErrorBlendTarget1[] = "error create render target 1";
inline constexpr char kErrorWaterMask[] = "error create render water mask";
inline constexpr char kErrorReflectionL[] = "error create render reflection L";
inline constexpr char kErrorReflectionR[] = "error create render reflection R";
inline constexpr char kCameraBlendDisable[] = "camera blend disable";
inline constexpr char kReflectionDisable[] = "reflection disable";
inline constexpr char kRenderInitOk[] = "RenderInit() - ok\n";
inline constexpr char kObjectsLoadOk[] = "objects load - ok\n";
inline constexpr char kDuckPathLoadOk[] = "duck traectory load - ok\n";
inline constexpr char kCameraLoadOk[] = "camera load - ok\n";
inline constexpr char kBumpEnable[] = "bump enable\n";
inline constexpr char kBumpDisable[] = "bump disable\n";
inline constexpr char kSoundLoadOk[] = "sound load - ok\n";
}  // namespace LogText

// The source names of the failure lines.
namespace LogSource {
inline constexpr char kWorld[] = "Velmora/src/ClassBase/CWorld";
inline constexpr char kModel[] = "Velmora/src/ClassBase/CModel";
inline constexpr char kRenderTypes[] = "Velmora/src/ClassRender/RenderTypes";
}  // namespace LogSource

// The codes of the world's failure lines: the asset that did not load.
namespace LogCode {
enum : int {
    kAnyCamera = 1,  // the duck's path or a camera path
    kSky = 601,
    kScene = 602,
    kSceneReflLusa = 603,
    kRusloDn = 604,
    kRusloUp = 605,
    kLusha = 606,
    kRipples = 607,
    kShadow = 608,
    kTreeShadow = 609,
    kReka = 610,
    kTrees = 611,
    kReeds = 612,
    kCollisionFaces = 616,
    kRain = 617,
    kLeaves = 618,
    kGrassUp = 619,
    kGrassDown = 620,
    kSplashShape = 622,
    kSprayA = 623,
    kSprayB = 624,
    kWaterLeaf0 = 625,  // water leaves 0 to 6: 625 to 631
};
}  // namespace LogCode
