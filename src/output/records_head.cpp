#include "records_head.h"

#include "music_levels.h"

std::vector<double> music_band_edges_hz(std::uint32_t sample_rate, int band_count) {
    const MusicLevels music(sample_rate, band_count);
    const double bin_hz = static_cast<double>(sample_rate) / music.window();
    std::vector<double> hz;
    for (const int bin : music.edges()) hz.push_back((bin - 0.5) * bin_hz);
    return hz;
}

RecordsHead records_head(const RunSettings& settings, std::uint32_t sample_rate,
                         std::uint64_t frames, const std::string& version) {
    RecordsHead head;
    head.version = version;
    const bool music = settings.levels == Levels::Music;
    head.levels = music ? "music" : "classic";
    if (!music) {
        static const char* const kScaleWords[] = {"squared", "amplitude", "decibels"};
        head.scale = kScaleWords[static_cast<int>(settings.mode)];
    }
    const FrameRate rate = settings.clock(sample_rate).rate();
    head.rate_num = rate.num;
    head.rate_den = rate.den;
    head.sample_rate = sample_rate;
    head.skip_samples = settings.skip;
    head.band_count = settings.band_count();
    if (music) head.band_edges_hz = music_band_edges_hz(sample_rate, head.band_count);
    head.feedback = settings.Delay;
    head.frame_count = frames;
    return head;
}
