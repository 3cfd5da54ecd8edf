// What the CSV and JSON forms of the data file say of a run, from its settings and recording.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record_formats.h"
#include "settings.h"

// The edges of the music levels' bands in Hz, band_count + 1 of them: the lower edge of each
// band's first bin and, last, the upper edge of the highest band's last bin; bin k covers
// (k - 0.5) r / n to (k + 0.5) r / n Hz of an n-point transform.
std::vector<double> music_band_edges_hz(std::uint32_t sample_rate, int band_count);

// The edges of the classic levels' bands in Hz, band_count + 1 of them: band n of N covers
// bins (n - 1) 512 / N + 1 to n 512 / N of the 1024-point transform; the lower edge of each
// band's first bin and, last, half the sample rate.
std::vector<double> classic_band_edges_hz(std::uint32_t sample_rate, int band_count);

// The edges of the run's bands, music or classic.
std::vector<double> band_edges_hz(const RunSettings& settings, std::uint32_t sample_rate);

// The layout of the run's records for a recording of `channels` channels: music levels carry
// each frame's level, and with --channels=each a group per channel.
RowLayout row_layout(const RunSettings& settings, unsigned channels);

// The JSON object's description of a run at `sample_rate` with `frames` frames, of a
// recording of `channels` channels.
RecordsHead records_head(const RunSettings& settings, std::uint32_t sample_rate,
                         std::uint64_t frames, const std::string& version, unsigned channels = 1);
