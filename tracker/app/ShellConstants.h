#pragma once

#include <QRegularExpression>
#include <QString>

// What the tracker's shell parts share: the song file extension and filter, the shortcut
// contexts of the three editors, the pattern destination expression, the settings keys and
// the page mode. Header only, so the editors use it without linking the shell.

inline const QString songFileExtension = QStringLiteral(".kelt");
inline const QString songFileFilter = QStringLiteral("KELT Files (*") + songFileExtension
                                      + QStringLiteral(");;BMX Files (*.bmx);;All Files (*.*)");

// "pattern(<node id>)" or "pattern(<node id>,<pattern id>)"; captures are not trimmed.
inline const QRegularExpression patternDestinationExpression(
    QStringLiteral("^pattern\\((?<node_name>[^,]+)(?:,(?<pattern_name>[^)]+))?\\)$"));

inline const QString patternEditorContext = QStringLiteral("pattern_editor");
inline const QString sequencerContext = QStringLiteral("sequence_editor");
inline const QString nodeGraphContext = QStringLiteral("node_graph");

// Keys of the tracker's settings store.
inline const QString keyOutputDevice = QStringLiteral("kelt_output_device");
inline const QString keyInputDevice = QStringLiteral("kelt_input_device");
inline const QString keyBufferSize = QStringLiteral("kelt_buffer_size");
inline const QString keyLastFileDir = QStringLiteral("kelt_last_file_dir");
inline const QString keyFullScreen = QStringLiteral("kelt_full_screen");
inline const QString keyXRayMode = QStringLiteral("kelt_x_ray_mode");
inline const QString keyWindowGeometry = QStringLiteral("kelt_window_geometry");
inline const QString keyBeatsPerMinute = QStringLiteral("kelt_beats_per_minute");
inline const QString keyTicksPerBeat = QStringLiteral("kelt_ticks_per_beat");
// Holds the ticks per step.
inline const QString keyTicksPerStep = QStringLiteral("kelt_beats_per_step");

// The page the main window shows.
enum DisplayMode : int {
    DisplayModeSequencer = 0,
    DisplayModePattern = 1,
    DisplayModeNodes = 2,
    DisplayModeMixer = 3,
};
