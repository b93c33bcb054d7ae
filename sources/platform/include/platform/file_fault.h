// The file seam's fault hook: asked before every write, flush, replacement and close of a file
// (BinaryFile::writeAt, BinaryFile::flush, replaceFile, BinaryFile::close). No hook is installed
// in production, and the operations run as they are. Tests install one through
// platform/testing/file_fault_countdown.h to make the n-th operation fail or end the process.
#pragma once

#include <cstdint>

namespace plat {

enum class FileOperation : std::int32_t { kWrite = 0, kFlush = 1, kReplace = 2, kClose = 3 };

// True when the operation must fail: it then does nothing to the file and fails with
// kErrorGenFailure in getLastError() (a close still releases the file: close() reports nothing).
using FileFaultHook = bool (*)(FileOperation operation);

// Installs the hook of this process (nullptr removes it). A library that shares the program's
// seam (platform/process_seam.h) asks the program's hook when it has none of its own.
void setFileFaultHook(FileFaultHook hook);

}  // namespace plat
