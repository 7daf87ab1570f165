#pragma once
// Our declarations of the sherpa-onnx C functions and structs Nerova calls.
// The prebuilt library (v1.13.4) ships without headers; every declaration
// here must match that release's C API field by field.

extern "C" {

const char* SherpaOnnxGetVersionStr(void);
const char* SherpaOnnxGetGitSha1(void);

} // extern "C"
