#pragma once

#include "tracker/engine/processors/Processor.h"

#include <QMap>
#include <QStringList>
#include <functional>
#include <memory>

// Makes a processor computing at the given sample rate.
using ProcessorMaker = std::function<std::shared_ptr<Processor>(int sampleRate)>;
using ProcessorCreator = std::shared_ptr<Processor> (*)(int sampleRate);

// One row of the registration table: the type identifier, the six character
// flags the type must report, and its creator (null until the type is built).
struct ProcessorRegistration {
    const char *typeID;
    bool takesAudioInput;
    bool givesAudioOutput;
    bool userCreatable;
    bool userVisible;
    bool intrinsicToSong;
    bool intrinsicTrack;
    ProcessorCreator create;
};

// Registry of processor types by type identifier.
class ProcessorFactory {
public:
    static constexpr int defaultSampleRate = 44100;

    ProcessorFactory() = default;
    ProcessorFactory(const ProcessorFactory &) = delete;
    ProcessorFactory &operator=(const ProcessorFactory &) = delete;

    // The process-wide factory, populated on first use.
    static ProcessorFactory &instance();
    // The fixed table of processor types, in registration order.
    static QList<ProcessorRegistration> registrations();

    // Registers every row of the table that has a creator, in table order.
    void populate();
    // Builds one processor at 44100 Hz to learn its character, then stores the maker
    // and the character under its typeID (a later registration replaces an earlier one).
    void registerType(const ProcessorMaker &make);

    std::shared_ptr<Processor> create(const QString &typeID) const;
    const ProcessorCharacter *character(const QString &typeID) const;
    QStringList typeIDs() const;

private:
    QMap<QString, ProcessorCharacter> characters;
    QMap<QString, ProcessorMaker> makers;
};
