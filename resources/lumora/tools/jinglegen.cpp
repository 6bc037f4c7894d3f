// Writes the game's two jingles as headerless 16-bit signed little-endian mono PCM at 44,100 Hz:
//   jinglegen anthem <file>   the menu tune, four bars that loop without a seam
//   jinglegen select <file>   the short chime played when a page opens
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int rate = 44100;
constexpr double pi = 3.14159265358979323846;

struct Note {
    int midi;
    double start;  // beats
    double length; // beats
    double level;
    double brightness; // weight of the overtones
};

double hz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// Adds one note. The envelope rises over 8 ms, decays, and falls to exactly zero at the note's
// end, so no note sounds past its end and the buffer can loop.
void addNote(std::vector<double> &out, const Note &note, double beatSeconds, double decay)
{
    const int first = int(std::lround(note.start * beatSeconds * rate));
    const int frames = int(std::lround(note.length * beatSeconds * rate));
    const double f = hz(note.midi);
    const int attack = int(0.008 * rate);
    const int release = std::min(frames / 3, int(0.03 * rate));
    for (int i = 0; i < frames && first + i < int(out.size()); ++i) {
        const double t = double(i) / rate;
        double env = std::exp(-t * decay);
        if (i < attack)
            env *= double(i) / attack;
        if (i >= frames - release)
            env *= double(frames - i) / release;
        const double phase = 2.0 * pi * f * t;
        const double tone = std::sin(phase) + note.brightness * (0.5 * std::sin(2.0 * phase) + 0.2 * std::sin(3.0 * phase));
        out[size_t(first + i)] += note.level * env * tone;
    }
}

std::vector<double> anthem()
{
    const double bpm = 128.0;
    const double beat = 60.0 / bpm;
    const int beats = 16;
    std::vector<double> out(size_t(std::lround(beats * beat * rate)), 0.0);
    // Melody: C major, I - vi - IV - V.
    const Note melody[] = {
        {72, 0.0, 1.0, 0.5, 0.6},  {76, 1.0, 0.5, 0.45, 0.6}, {79, 1.5, 0.5, 0.45, 0.6}, {84, 2.0, 1.5, 0.5, 0.6},
        {79, 3.5, 0.5, 0.4, 0.6},  {81, 4.0, 1.0, 0.5, 0.6},  {76, 5.0, 0.5, 0.45, 0.6}, {72, 5.5, 0.5, 0.4, 0.6},
        {76, 6.0, 2.0, 0.5, 0.6},  {77, 8.0, 1.0, 0.5, 0.6},  {81, 9.0, 0.5, 0.45, 0.6}, {84, 9.5, 0.5, 0.45, 0.6},
        {81, 10.0, 1.5, 0.5, 0.6}, {77, 11.5, 0.5, 0.4, 0.6}, {79, 12.0, 1.0, 0.5, 0.6}, {83, 13.0, 0.5, 0.45, 0.6},
        {86, 13.5, 0.5, 0.45, 0.6}, {79, 14.0, 2.0, 0.5, 0.6},
    };
    for (const Note &n : melody)
        addNote(out, n, beat, 2.5);
    // Bass on every beat, the root of each bar's chord.
    const int roots[] = {48, 45, 41, 43};
    for (int b = 0; b < beats; ++b)
        addNote(out, {roots[b / 4] - (b % 2 ? 0 : 12) + 12, double(b), 1.0, 0.35, 0.3}, beat, 4.0);
    // Off-beat chord stabs.
    const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    for (int b = 0; b < beats; ++b) {
        for (int k = 0; k < 3; ++k)
            addNote(out, {chords[b / 4][k] + 12, b + 0.5, 0.5, 0.12, 0.8}, beat, 8.0);
    }
    return out;
}

std::vector<double> selectChime()
{
    std::vector<double> out(size_t(0.4 * rate), 0.0);
    const double beat = 0.1;
    addNote(out, {79, 0.0, 1.2, 0.6, 0.9}, beat, 10.0);
    addNote(out, {84, 1.0, 3.0, 0.7, 0.9}, beat, 7.0);
    addNote(out, {91, 1.0, 3.0, 0.25, 0.5}, beat, 9.0);
    return out;
}

bool write(const char *path, std::vector<double> samples, double peak)
{
    double top = 0.0;
    for (double s : samples)
        top = std::max(top, std::abs(s));
    const double scale = top > 0.0 ? peak / top : 0.0;
    std::vector<unsigned char> bytes;
    bytes.reserve(samples.size() * 2);
    for (double s : samples) {
        const auto v = int16_t(std::lround(std::clamp(s * scale, -1.0, 1.0) * 32767.0));
        const auto u = uint16_t(v);
        bytes.push_back(uint8_t(u & 0xFF));
        bytes.push_back(uint8_t(u >> 8));
    }
    FILE *file = std::fopen(path, "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: jinglegen anthem|select <file>\n");
        return 2;
    }
    bool ok = false;
    if (std::strcmp(argv[1], "anthem") == 0)
        ok = write(argv[2], anthem(), 0.7);
    else if (std::strcmp(argv[1], "select") == 0)
        ok = write(argv[2], selectChime(), 0.8);
    if (!ok)
        std::fprintf(stderr, "jinglegen: could not write %s\n", argv[2]);
    return ok ? 0 : 1;
}
