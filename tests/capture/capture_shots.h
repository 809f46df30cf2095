// The reference moments of the park and what the picture tests do with them: run the capture tool
// on a virtual display of its own, and compare two pictures.
#pragma once

#include <string>

struct Moment {
    const char* szName;
    int nCamera;
    int nAt;
};
// As tools/capture/make_captures.sh takes them.
extern const Moment kMoments[4];

// The command that runs the capture tool at 1024 x 768 with sEnv (NAME=VALUE ..., may be empty) before it.
std::string CaptureCommand(const std::string& sConfig, const std::string& sArgs, const std::string& sEnv = "");
// True when the capture tool wrote the picture of the moment; its output goes to sOut + ".log".
bool CaptureMoment(const Moment& m, const std::string& sEnv, const std::string& sArgs, const std::string& sOut,
                   const std::string& sConfig);
// Root mean square of the channel differences, on a 0..1 scale; -1 when the sizes differ.
double Rmse(const std::string& a, const std::string& b);
// The number of channel values that differ; -1 when the sizes differ.
long long DifferingValues(const std::string& a, const std::string& b);
// The file's text, empty when it cannot be read.
std::string ReadText(const std::string& sPath);
