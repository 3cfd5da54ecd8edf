// A straightforward FFTW-based program doing KORVAL's job, as a speed reference.
//
//   fftw_peer SCALE BANDS VIDEO FEEDBACK      (the same four arguments as korval)
//
// Reads "audio.wav" (16-bit, one channel; RIFF or RF64) from the working directory, takes
// FFTW's real-to-complex 1024-point transform of every block, puts bins 1 to 512 on the
// chosen scale, folds them into bands, applies the peak follower when feedback is on and
// writes "FFTDATA.rtf" through one buffered stream.
//
// Build: g++ -O3 -std=c++17 -ffp-contract=off fftw_peer.cpp -lfftw3 -lm
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Turns a recording into one line of band levels per video frame. main parses the four choices,
// open_wave checks the header and leaves the file at the first sample, and the loop then reads
// 1024-sample blocks, transforms them and keeps the scaled bins in spectrum. Lines due within a
// block are written before its own bins are stored, so they show the block before. The held peaks
// and old_frame carry over between blocks, so blocks must be taken in file order.
constexpr int kBlock = 1024;
constexpr int kBins = 512;  // bins 1 to 512 enter the bands

// The defaults stay in force for a number outside its range. bins counts the bins averaged into
// one band, so 16 gives 512 / 16 = 32 bands.
struct Settings {
    int mode = 1;
    int bins = 16;
    int video = 0;
    float delay = 0.0f;
};

Settings parse(char** argv) {
    Settings s;
    // Text without a leading number becomes 0, which is a valid choice: "abc" selects mode 0,
    // while "7" keeps the default 1.
    const int m = std::atoi(argv[1]);
    if (m >= 0 && m <= 2) s.mode = m;
    static const int bins_table[] = {64, 32, 16, 8};
    const int b = std::atoi(argv[2]);
    if (b >= 0 && b <= 3) s.bins = bins_table[b];
    const int v = std::atoi(argv[3]);
    if (v == 0 || v == 1) s.video = v;
    static const float delay_table[] = {0.0f, 0.1f, 0.5f, 1.0f,  2.0f,
                                        4.5f, 6.0f, 8.0f, 15.0f, 45.0f};
    const int d = std::atoi(argv[4]);
    if (d >= 0 && d <= 9) s.delay = delay_table[d];
    return s;
}

std::uint32_t le32(const unsigned char* p) {
    // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit
    // a signed int.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint64_t le64(const unsigned char* p) {
    return std::uint64_t(le32(p)) | std::uint64_t(le32(p + 4)) << 32;
}

struct Wave {
    std::uint32_t rate = 0;
    std::uint64_t data_offset = 0;
    std::uint64_t data_bytes = 0;
};

// Walks the chunks up to "data". Only 16-bit one-channel PCM is accepted.
bool open_wave(std::FILE* f, Wave& w) {
    unsigned char h[12];
    if (std::fread(h, 1, 12, f) != 12) return false;
    const bool rf64 = std::memcmp(h, "RF64", 4) == 0 || std::memcmp(h, "BW64", 4) == 0;
    if ((!rf64 && std::memcmp(h, "RIFF", 4) != 0) || std::memcmp(h + 8, "WAVE", 4) != 0)
        return false;
    std::uint64_t pos = 12, ds64Data = 0;
    bool have_fmt = false;
    for (;;) {
        unsigned char c[8];
        // Seeking from pos each time makes it irrelevant how much of the last chunk was read. A
        // file that runs out of chunks before "data" fails here.
        if (std::fseek(f, long(pos), SEEK_SET) != 0 || std::fread(c, 1, 8, f) != 8) return false;
        std::uint64_t size = le32(c + 4);
        if (std::memcmp(c, "ds64", 4) == 0) {
            unsigned char d[24];
            if (size < 24 || std::fread(d, 1, 24, f) != 24) return false;
            ds64Data = le64(d + 8);
        } else if (std::memcmp(c, "fmt ", 4) == 0) {
            unsigned char d[16];
            if (size < 16 || std::fread(d, 1, 16, f) != 16) return false;
            const unsigned tag = d[0] | d[1] << 8, channels = d[2] | d[3] << 8;
            const unsigned bits = d[14] | d[15] << 8;
            if ((tag != 1 && tag != 0xFFFE) || channels != 1 || bits != 16) return false;
            w.rate = le32(d + 4);
            have_fmt = true;
        } else if (std::memcmp(c, "data", 4) == 0) {
            // The rate later divides sample counts, so it must be known and nonzero by now.
            if (!have_fmt || w.rate == 0) return false;
            // RF64 puts this marker in the 32-bit field and the real size in ds64, which has to
            // come first; without it the size stays 0.
            if (rf64 && size == 0xFFFFFFFFu) size = ds64Data;
            w.data_offset = pos + 8;
            std::fseek(f, 0, SEEK_END);
            const std::uint64_t end = std::uint64_t(ftell(f));
            const std::uint64_t present = end > w.data_offset ? end - w.data_offset : 0;
            // A header that promises more than the file holds is cut down: 5000 bytes claimed with
            // 3000 present gives 3000.
            w.data_bytes = size < present ? size : present;
            return std::fseek(f, long(w.data_offset), SEEK_SET) == 0;
        }
        // Chunks are padded to even length: size 5 advances 8 + 5 + 1 = 14 bytes.
        pos += 8 + size + (size & 1);
    }
}

std::int32_t to_int32(long double x) {
    // The comparisons are negated so that NaN also ends up here; casting it or an out-of-range
    // value would be undefined.
    if (!(x < 2147483648.0L) || !(x > -2147483649.0L)) return INT32_MIN;
    return std::int32_t(x);
}

double intensity(double re, double im) {
    const long double sum = (long double)re * re + (long double)im * im;
    return std::sqrt(double(sum));
}

double scale(int mode, double dre, double dim) {
    const float re = float(dre), im = float(dim);
    if (mode == 0) {
        const long double s = (long double)re * re + (long double)im * im;
        // Wraps rather than clips: 300 gives 44. A sum of 2147483648 or more becomes INT32_MIN,
        // whose remainder is 0.
        return double(to_int32(s) % 256);
    }
    if (mode == 1) {
        const long double x = (long double)intensity(re, im) / 1024;
        return double(to_int32(x) % 256);
    }
    // Silence would take the logarithm of zero. Otherwise re 10 and im 30 sum to 1000, hence 30
    // dB.
    if (re == 0.0f && im == 0.0f) return 0.0;
    const double s = double((long double)re * re + (long double)im * im);
    return double(10.0L * std::log10(s));
}

// Rises at once and falls by decay per call. With x 2 and decay 4.5, held 10 goes to 5.5, then
// 1.0, then up to 2, since the decayed value is not compared with x. Negative decibel levels enter
// by magnitude.
float follow(float x, float held, float decay) {
    if (0.0f > x) x = -x;
    if (x >= held) return x;
    float r = held - decay;
    if (0.5f > r) r = 0.0f;
    return r;
}

// %g with precision 6 and at least three exponent digits; labels are whole numbers.
void put_label(std::ostream& out, std::uint64_t label) {
    if (label < 1000000) {
        out << label;
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(label));
    std::string s = text;
    const auto e = s.find('e');
    // 1234567 printed as 1.23457e+06 has two exponent digits, so one zero goes in after the sign:
    // 1.23457e+006.
    if (e != std::string::npos && s.size() - e - 2 < 3)
        s.insert(e + 2, 3 - (s.size() - e - 2), '0');
    out << s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: fftw_peer SCALE BANDS VIDEO FEEDBACK\n");
        return 2;
    }
    const Settings set = parse(argv);
    std::FILE* in = std::fopen("audio.wav", "rb");
    Wave wave;
    if (!in || !open_wave(in, wave)) {
        std::fprintf(stderr, "fftw_peer: cannot read audio.wav (16-bit one-channel WAVE)\n");
        return 1;
    }
    static char in_buffer[1 << 20];
    std::setvbuf(in, in_buffer, _IOFBF, sizeof in_buffer);

    static char out_buffer[1 << 16];
    std::ofstream out;
    // The buffer is handed over before open because libstdc++ ignores it once the file is open.
    out.rdbuf()->pubsetbuf(out_buffer, sizeof out_buffer);
    out.open("FFTDATA.rtf", std::ios::out | std::ios::trunc);

    const std::uint64_t samples = wave.data_bytes / 2;
    // Integers stand in for 29.97 frames a second: 44100 Hz gives 147147, so 2048 samples make
    // 204800 / 147147 = 1 frame.
    const std::uint64_t ntsc_divisor = std::uint64_t(wave.rate) * 10000 / 2997;
    auto frame_of = [&](std::uint64_t s) {
        return set.video == 0 ? s * 25 / wave.rate : s * 100 / ntsc_divisor;
    };
    const std::uint64_t frames = frame_of(samples);
    out << "\n " << frames << " \n";
    std::printf(" Frames = %llu \n", (unsigned long long)frames);

    double* block = fftw_alloc_real(kBlock);
    fftw_complex* freq = fftw_alloc_complex(kBlock / 2 + 1);
    // The plan is bound to these two arrays, so each execute reads block and fills freq[0] to
    // freq[512].
    fftw_plan plan = fftw_plan_dft_r2c_1d(kBlock, block, freq, FFTW_ESTIMATE);

    const int bands = kBins / set.bins;
    std::vector<double> spectrum(kBins + 1, 0.0);
    std::vector<float> held(bands + 1, 0.0f);
    std::vector<std::int16_t> raw(kBlock);

    // Rounds up, so 2049 bytes make two blocks; the second has no whole sample and is all zeros.
    const std::uint64_t blocks = (wave.data_bytes + 2 * kBlock - 1) / (2 * kBlock);
    std::uint64_t old_frame = 0;
    for (std::uint64_t n = 0; n < blocks; ++n) {
        const std::uint64_t first = n * kBlock;
        const std::uint64_t have =
            samples > first ? std::min<std::uint64_t>(kBlock, samples - first) : 0;
        if (std::fread(raw.data(), 2, have, in) != have) break;
        for (std::uint64_t j = 0; j < kBlock; ++j) block[j] = j < have ? double(raw[j]) : 0.0;

        const std::uint64_t frame = frame_of((n + 1) * kBlock);
        fftw_execute(plan);

        // At 8000 Hz and 25 frames a second the first block ends at frame 3, so three lines repeat
        // one spectrum, each with its own decay step.
        for (std::uint64_t label = old_frame + 1; label <= frame; ++label) {
            put_label(out, label);
            out << " \t";
            for (int b = 1; b <= bands; ++b) {
                float avg = 0.0f;
                for (int k = 1 + (b - 1) * set.bins; k <= b * set.bins; ++k)
                    avg = avg + float(spectrum[k]);
                avg = avg / float(set.bins);
                float level = avg;
                if (set.delay != 0.0f) {
                    held[b] = follow(avg, held[b], set.delay);
                    level = held[b];
                }
                out << std::int32_t(level) << ' ';
            }
            out << '\n';
        }

        // Must follow the lines above, which still need the previous block's values; the first
        // lines therefore show zeros.
        for (int k = 1; k <= kBins; ++k) spectrum[k] = scale(set.mode, freq[k][0], freq[k][1]);
        old_frame = frame;
    }
    // Closing flushes the buffer, so a late write error still reaches the exit status below.
    out.close();
    fftw_destroy_plan(plan);
    fftw_free(freq);
    fftw_free(block);
    std::fclose(in);
    return out ? 0 : 1;
}
