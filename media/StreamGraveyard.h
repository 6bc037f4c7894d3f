#pragma once

// Keeps released Qt audio streams (QAudioSink, QAudioSource) alive for a while before deleting
// them. Qt 6.4's PulseAudio sink asks the sound server to drain a stream that ran dry and names
// the sink object as the target of the answer; libpulse's thread delivers that answer, and it
// can arrive after the sink was stopped. A sink deleted at once would be written to after its
// death. A buried stream is stopped and cut off from its receivers, then deleted kKeepMs later.
// Threads: bury() runs on the stream's own thread; the graveyard's thread ("audio-graveyard")
// owns buried streams and deletes them.

#include <memory>

class QObject;

namespace media::audio {

class StreamGraveyard {
public:
    // How long a released stream stays: far longer than the server's answer can take.
    static constexpr int kKeepMs = 10000;

    // Takes the stream (already stopped), disconnects all its signals and deletes it kKeepMs
    // from now on the graveyard's thread. Call on the stream's thread.
    static void bury(std::unique_ptr<QObject> stream);
    // Streams buried and not yet deleted.
    static int pending();
    // Ends the graveyard's thread: the streams still buried are left to the process's end (their
    // answers may still come), and none is deleted while the application object goes. Main
    // thread, after every node thread has ended; false when the thread did not end in time.
    static bool finish(int deadlineMs);
};

} // namespace media::audio
