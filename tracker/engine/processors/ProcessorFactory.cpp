// To register a processor type: declare `std::shared_ptr<Processor> makeXProcessor(int sampleRate)`
// in your family header, include that header below and put `&makeXProcessor` in the type's row.
#include "tracker/engine/processors/ProcessorFactory.h"

#include "tracker/engine/processors/AGCProcessor.h"
#include "tracker/engine/processors/AmpProcessor.h"
#include "tracker/engine/processors/AverageProcessor.h"
#include "tracker/engine/processors/CompressorProcessor.h"
#include "tracker/engine/processors/DelayProcessor.h"
#include "tracker/engine/processors/DistortionProcessor.h"
#include "tracker/engine/processors/FilterProcessor.h"
#include "tracker/engine/processors/NoiseProcessor.h"
#include "tracker/engine/processors/OscProcessor.h"
#include "tracker/engine/processors/RecursionProcessor.h"
#include "tracker/engine/processors/SawProcessor.h"
#include "tracker/engine/processors/TB303Processor.h"
#include "tracker/engine/processors/TremoloProcessor.h"
#include "tracker/engine/processors/ChannelProcessors.h"
#include "tracker/engine/processors/InputProcessor.h"
#include "tracker/engine/processors/CheapReverbProcessor.h"
#include "tracker/engine/processors/DingProcessor.h"
#include "tracker/engine/processors/DribbleProcessor.h"
#include "tracker/engine/processors/DrumProcessor.h"
#include "tracker/engine/processors/KaguraSuzuProcessor.h"
#include "tracker/engine/processors/ReverbProcessor.h"
#include "tracker/engine/processors/TaikoProcessor.h"
#include "tracker/engine/processors/OutputProcessor.h"
#include "tracker/engine/processors/SampleProcessor.h"
#include "tracker/engine/processors/ScopeProcessor.h"

#include <QDebug>

namespace {

// typeID, takesAudioInput, givesAudioOutput, userCreatable, userVisible, intrinsicToSong,
// intrinsicTrack, creator. Order and identifiers are fixed.
const ProcessorRegistration table[] = {
    {"Amp", true, true, true, true, false, false, &makeAmpProcessor},                   // AmpProcessor
    {"Average", true, true, true, true, false, false, &makeAverageProcessor},               // AverageProcessor
    {"Compressor", true, true, true, true, false, false, &makeCompressorProcessor},            // CompressorProcessor
    {"Delay", true, true, true, true, false, false, &makeDelayProcessor},                 // DelayProcessor
    {"Distortion", true, true, true, true, false, false, &makeDistortionProcessor},            // DistortionProcessor
    {"Filter", true, true, true, true, false, false, &makeFilterProcessor},                // FilterProcessor
    {"Input", false, true, false, true, false, false, &makeInputProcessor},   // InputProcessor
    {"Noise", false, true, true, true, false, false, &makeNoiseProcessor},                // NoiseProcessor
    {"Osc", false, true, true, true, false, false, &makeOscProcessor},                  // OscProcessor
    {"Output", true, false, true, true, true, true, &makeOutputProcessor},    // OutputProcessor
    {"Recursion", true, true, true, true, false, false, &makeRecursionProcessor},             // RecursionProcessor
    {"FancyReverb", true, true, true, true, false, false, &makeReverbProcessor},           // ReverbProcessor
    {"CheapReverb", true, true, true, true, false, false, &makeCheapReverbProcessor},           // CheapReverbProcessor
    {"Saw", false, true, true, true, false, false, &makeSawProcessor},                  // SawProcessor
    {"Scope", true, false, false, false, false, false, &makeScopeProcessor},  // ScopeProcessor
    {"TB-303", false, true, true, true, false, false, &makeTB303Processor},               // TB303Processor
    {"Taiko", false, true, true, true, false, false, &makeTaikoProcessor},                // TaikoProcessor
    {"Tremolo", true, true, true, true, false, false, &makeTremoloProcessor},               // TremoloProcessor
    {"ChannelStrip", true, true, true, true, false, false, &makeChannelStripProcessor},          // ChannelStripProcessor
    {"ChNoise", true, true, true, true, false, false, &makeChannelNoiseProcessor},               // ChannelNoiseProcessor
    {"ChPinkNoise", true, true, true, true, false, false, &makeChannelPinkNoiseProcessor},           // ChannelPinkNoiseProcessor
    {"ChEcho", true, true, true, true, false, false, &makeChannelEchoProcessor},                // ChannelEchoProcessor
    {"ChDistortion", true, true, true, true, false, false, &makeChannelDistortionProcessor},          // ChannelDistortionProcessor
    {"ChAttenuation", true, true, true, true, false, false, &makeChannelAttenuationProcessor},         // ChannelAttenuationProcessor
    {"ChClipping", true, true, true, true, false, false, &makeChannelClippingProcessor},            // ChannelClippingProcessor
    {"ChDCOffset", true, true, true, true, false, false, &makeChannelDCOffsetProcessor},            // ChannelDCOffsetProcessor
    {"ChDropout", true, true, true, true, false, false, &makeChannelDropoutProcessor},             // ChannelDropoutProcessor
    {"ChTone", true, true, true, true, false, false, &makeChannelToneProcessor},                // ChannelToneProcessor
    {"ChDoppler", true, true, true, true, false, false, &makeChannelDopplerProcessor},             // ChannelDopplerProcessor
    {"ChFreqAtten", true, true, true, true, false, false, &makeChannelFreqAttenProcessor},           // ChannelFreqAttenProcessor
    {"ChAGCPump", true, true, true, true, false, false, &makeChannelAGCPumpProcessor},             // ChannelAGCPumpProcessor
    {"Kagura Suzu", false, true, true, true, false, false, &makeKaguraSuzuProcessor},          // KaguraSuzuProcessor
    {"Drum", false, true, true, true, false, false, &makeDrumProcessor},                 // DrumProcessor
    {"Sample", false, true, true, true, false, false, &makeSampleProcessor},  // SampleProcessor
    {"Ding", false, true, true, true, false, false, &makeDingProcessor},                 // DingProcessor
    {"Dribble", false, true, true, true, false, false, &makeDribbleProcessor},              // DribbleProcessor
    {"AGC", true, true, true, true, false, false, &makeAGCProcessor},                   // AGCProcessor
};

} // namespace

ProcessorFactory &ProcessorFactory::instance()
{
    // The factory lives until the program exits. The static below is initialised on the first call
    // only, and C++ guarantees that one thread does that initialisation while any others wait.
    static ProcessorFactory factory;
    // The comma expression makes the bool's initialiser call populate and then yield true;
    // Q_UNUSED silences the unused-variable warning.
    static const bool populated = (factory.populate(), true);
    Q_UNUSED(populated);
    return factory;
}

QList<ProcessorRegistration> ProcessorFactory::registrations()
{
    // Returns a copy of the whole table, including rows whose creator is null.
    return QList<ProcessorRegistration>(std::begin(table), std::end(table));
}

void ProcessorFactory::populate()
{
    // Rows are registered in table order, so if two creators report the same typeID the later
    // row's maker and character are the ones kept.
    for (const ProcessorRegistration &row : table) {
        // A null creator is skipped here without a warning; registerType would log one.
        if (row.create)
            registerType(row.create);
    }
}

void ProcessorFactory::registerType(const ProcessorMaker &make)
{
    // An empty std::function, such as one built from a null function pointer, is refused before
    // anything is called.
    if (!make) {
        qWarning() << "ProcessorFactory::registerType: no factory function, skipping...";
        return;
    }
    // One processor is built only to read its character, and it is released when this function
    // returns.
    const std::shared_ptr<Processor> probe = make(defaultSampleRate);
    // A maker that returns null is dropped with a warning and leaves both maps unchanged.
    if (!probe) {
        qWarning() << "ProcessorFactory::registerType: factory function made no processor, skipping...";
        return;
    }
    // The map key is the typeID the processor reports, not the string in the table row, and none
    // of the table's six flags is compared with the character here.
    const ProcessorCharacter character = probe->character();
    makers.insert(character.typeID, make);
    // Makers and characters are stored in two maps under the same keys, so create and character
    // agree on which types exist.
    characters.insert(character.typeID, character);
}

std::shared_ptr<Processor> ProcessorFactory::create(const QString &typeID) const
{
    // An unknown typeID gives nullptr and no exception.
    const auto it = makers.constFind(typeID);
    if (it == makers.constEnd())
        return nullptr;
    // Each call builds a new processor at 44100 Hz through the stored maker.
    return (*it)(defaultSampleRate);
}

const ProcessorCharacter *ProcessorFactory::character(const QString &typeID) const
{
    const auto it = characters.constFind(typeID);
    // An unknown typeID is logged and gives nullptr, so callers must check the result before
    // dereferencing it.
    if (it == characters.constEnd()) {
        qDebug() << "Foundnt char" << typeID;
        return nullptr;
    }
    // The pointer refers to the character held in the factory's map, not to a copy.
    return &it.value();
}

QStringList ProcessorFactory::typeIDs() const
{
    // QMap keys come back sorted by string, so this list is in alphabetical order rather than
    // table order; for example "AGC" comes before "Amp".
    return makers.keys();
}
