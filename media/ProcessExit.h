#pragma once

// Ends a program that used audio. Qt 6.4's PulseAudio backend disconnects its context during
// static destruction without holding the mainloop lock while libpulse's thread still delivers
// events, which crashes now and then at exit. Call exitProcess() as the program's last step,
// once every window is closed, settings are synced and files are written: it flushes the C and
// C++ streams and ends the process without running static destructors.

namespace media {

[[noreturn]] void exitProcess(int exitCode);

} // namespace media
