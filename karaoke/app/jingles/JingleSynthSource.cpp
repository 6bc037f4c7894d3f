/*
 * Forwards each block to the backend, skipping empty blocks, missing data and a backend left null
 * when it was destroyed.
 */
#include "karaoke/app/jingles/JingleSynthSource.h"

#include "karaoke/app/jingles/JingleAudioBackend.h"

JingleSynthSource::JingleSynthSource(JingleAudioBackend *backend)
    : backend(backend)
{
}

void JingleSynthSource::process(AudioContext &context)
{
    if (!backend || context.frames == 0 || context.channels == 0 || !context.data)
        return;
    backend->renderBlock(context);
}
