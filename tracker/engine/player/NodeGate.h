#pragma once

#include "media/AudioNode.h"

#include <memory>

class OutputProcessor;

// Stands for one song node's processor in the player's render plan and silences its output
// while the node is muted, or left out by a solo elsewhere. The processor still runs, so it
// keeps its time; the gate only fades what it wrote to nothing (and back) over a few
// milliseconds, so muting does not click. An Output's level then reads what is heard. Everything
// runs on the thread that renders the plan.
class NodeGate : public AudioNode {
public:
    explicit NodeGate(std::shared_ptr<AudioNode> processor);

    void process(AudioContext &context) override;
    const ProcessorCharacter &character() const override { return inner->character(); }
    bool activate(bool on) override { return inner->activate(on); }

    void setSilent(bool on) { silent = on; }
    bool isSilent() const { return silent; }

    const std::shared_ptr<AudioNode> inner;

private:
    // The inner processor when it is an Output, whose last sample the mixer shows.
    const std::shared_ptr<OutputProcessor> output;
    bool silent = false;
    double gain = 1.0;
};
