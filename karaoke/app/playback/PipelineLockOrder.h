#pragma once

// Keeps Qt 6.4's GStreamer media player out of a deadlock of its own. When a decoder finds a
// stream, its streaming thread (holding the decoder's stream lock) connects the player's output
// and changes that output's state; when the window thread sends the pipeline a seek at the same
// moment (every setSource() ends with one), the seek holds the output's state lock and waits on
// the decoder's stream lock. Both wait for ever.
//
// This file interposes GStreamer calls in the program: a thread adding a pad is counted, and a
// thread that drives media players (the window thread, a player's own thread) sends an event or
// a seek, or changes a state, only once no other thread is adding one (never waiting more than
// two seconds). The program exports these symbols so that the media plugin's calls reach them.
// Any thread may call them; the threads marked by install() are the ones that wait.
//
// It also makes every audio sink the plugin creates free-running: the default slaving of the
// sink to the pipeline's clock takes a paused or idle output for a late one and drops sound.
class PipelineLockOrder {
public:
    // Marks the calling thread as one that drives media players; true when the guard is linked
    // in and can reach GStreamer's own calls once GStreamer is loaded.
    static bool install();
    // While one lives, seeks made by this thread keep the data already on its way to the
    // output instead of flushing it, so a jump in a playing media leaves no gap of silence.
    // Only for a playing pipeline: a paused one would wait for ever for its data to drain.
    class SeamlessSeek {
    public:
        SeamlessSeek();
        ~SeamlessSeek();
        SeamlessSeek(const SeamlessSeek &) = delete;
        SeamlessSeek &operator=(const SeamlessSeek &) = delete;
    };
    // Seeks made seamless so far.
    static int seamlessSeeks();
    // Pads added through the guard, and events the window thread held back, so far.
    static int padsAdded();
    static int heldBack();
};
