#pragma once

#include <memory>

class Pattern;

// One sequencer cell: a pattern to start, a break or a mute.
class Entry {
public:
    static constexpr int TypePattern = 0;
    static constexpr int TypeBreak = 1;
    static constexpr int TypeMute = 2;

    Entry() = default;
    Entry(int type, std::shared_ptr<Pattern> pattern) : type(type), pattern(std::move(pattern)) {}

    int type = TypePattern;
    std::shared_ptr<Pattern> pattern; // null for breaks and mutes
};
