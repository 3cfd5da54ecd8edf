/*
 * Derives what the CSV header and the JSON object say of a run from its settings and its
 * recording's sample rate. The band edges follow the kind of levels, and row_layout gives the
 * shape a record's values must have to match them.
 */
#include "records_head.h"

#include "music_levels.h"

std::vector<double> music_band_edges_hz(std::uint32_t sample_rate, int band_count) {
    const MusicLevels music(sample_rate, band_count);
    const double bin_hz = static_cast<double>(sample_rate) / music.window();
    std::vector<double> hz;
    // Half a bin down, from a bin's centre to its lower edge: with bins 10 Hz wide, an edge at bin
    // 5 gives 45 Hz.
    for (const int bin : music.edges()) hz.push_back((bin - 0.5) * bin_hz);
    return hz;
}

std::vector<double> classic_band_edges_hz(std::uint32_t sample_rate, int band_count) {
    // The classic transform: 2 * kSpectrumBins points.
    const double bin_hz = static_cast<double>(sample_rate) / (2 * kSpectrumBins);
    // Whole bins per band, 0 when there is no band, which avoids dividing by zero.
    const int bins = band_count > 0 ? kSpectrumBins / band_count : 0;
    std::vector<double> hz;
    // Band 0 starts at bin 1, leaving out bin 0, hence + 0.5. At 44100 Hz with 16 bands of 32
    // bins, the second band starts at 32.5 * 43.066, about 1399.7 Hz.
    for (int band = 0; band < band_count; ++band) hz.push_back((band * bins + 0.5) * bin_hz);
    hz.push_back(sample_rate / 2.0);
    return hz;
}

std::vector<double> band_edges_hz(const RunSettings& settings, std::uint32_t sample_rate) {
    if (settings.levels == Levels::Music)
        return music_band_edges_hz(sample_rate, settings.band_count());
    return classic_band_edges_hz(sample_rate, settings.band_count());
}

RowLayout row_layout(const RunSettings& settings, unsigned channels) {
    const bool music = settings.levels == Levels::Music;
    // Classic levels have one group, even when the settings ask for each channel.
    const bool each = music && settings.channels == Channels::Each;
    return {settings.band_count(), each ? static_cast<int>(channels) : 1, music, each};
}

RecordsHead records_head(const RunSettings& settings, std::uint32_t sample_rate,
                         std::uint64_t frames, const std::string& version, unsigned channels) {
    RecordsHead head;
    head.version = version;
    const bool music = settings.levels == Levels::Music;
    head.levels = music ? "music" : "classic";
    if (!music) {
        // Indexed by the mode's value, so the words must keep the enum's order. Music levels leave
        // scale empty, which json_head writes as null.
        static const char* const kScaleWords[] = {"squared", "amplitude", "decibels"};
        head.scale = kScaleWords[static_cast<int>(settings.mode)];
    }
    const FrameRate rate = settings.clock(sample_rate).rate();
    head.rate_num = rate.num;
    head.rate_den = rate.den;
    head.sample_rate = sample_rate;
    head.skip_samples = settings.skip;
    head.band_count = settings.band_count();
    head.band_edges_hz = band_edges_hz(settings, sample_rate);
    // Also in the enum's order; the empty word makes json_head leave the member out.
    static const char* const kChannelWords[] = {"", "left", "right", "each"};
    head.channels = kChannelWords[static_cast<int>(settings.channels)];
    head.channel_count = channels;
    head.feedback = settings.Delay;
    head.frame_count = frames;
    return head;
}
