#pragma once

#include <functional>

class QObject;
class QThread;

namespace media::audio {

// How long a call from another thread waits for a device node's thread. Opening a stream on a
// device that vanished can block that thread inside Qt for good; the caller must not. Opening a
// working input can itself take some seconds on a busy sound server, so the bound is generous.
constexpr int kNodeCallDeadlineMs = 10000;

// Runs work on node's thread: directly when already there, otherwise queued to that thread,
// waiting at most deadlineMs for it to finish. Returns false when it did not finish in time (or
// the thread is not running). Work that has not begun by then never runs; work that has begun
// finishes later on its own, so it must hold what it touches by value or shared pointer, never
// by reference to the caller's stack.
bool runOnNodeThread(QObject *node, std::function<void()> work,
                     int deadlineMs = kNodeCallDeadlineMs);

// Hands work to context's thread without waiting: it runs there from the event loop, in the
// order given (also among runOnNodeThread calls), unless context is gone by then. From any
// thread; false when the thread is not running or told to end. The wake-up is sent before the
// thread can take the work, so the work (a delete of context, say) never ends the thread while
// this call still reaches into it.
bool postToThread(QObject *context, std::function<void()> work);

// Tells thread's event loop to end (QThread::quit) in step with the two calls above: from here on
// they hand it nothing, and none of them is still handing it something while it ends. Every end
// of a thread that these calls reach goes through here. From any thread.
void endThread(QThread *thread);

} // namespace media::audio
