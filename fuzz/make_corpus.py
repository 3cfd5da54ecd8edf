#!/usr/bin/python3
"""Writes a seed corpus of valid and odd WAVE files for the fuzz targets.

usage: make_corpus.py [--run] DIR

Without --run each file is a plain audio.wav (for wave_reader_fuzz); with --run each file
starts with the argument bytes that fuzz/run_input.h describes (bytes 0-3 pick the arguments,
byte 4 is the length of the raw argument text that follows).
"""
import math
import os
import random
import struct
import sys

GUID_SUFFIX = bytes([0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                     0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71])


def chunk(cid, body, size=None, pad=True):
    out = cid + struct.pack('<I', len(body) if size is None else size) + body
    if pad and len(body) % 2:
        out += b'\0'
    return out


def riff(chunks, form=b'WAVE', riff_id=b'RIFF', size=None):
    body = form + b''.join(chunks)
    return riff_id + struct.pack('<I', len(body) if size is None else size) + body


def fmt_body(tag, channels, rate, bits, block_align=None, byte_rate=None):
    if block_align is None:
        block_align = channels * ((bits + 7) // 8)
    if byte_rate is None:
        byte_rate = rate * block_align
    return struct.pack('<HHIIHH', tag, channels, rate, byte_rate & 0xFFFFFFFF,
                       block_align & 0xFFFF, bits)


def extensible_body(sub_tag, channels, rate, bits, valid=None, block_align=None,
                    guid_suffix=GUID_SUFFIX):
    body = fmt_body(0xFFFE, channels, rate, bits, block_align)
    body += struct.pack('<HHIH', 22, valid or bits, 0, sub_tag) + guid_suffix
    return body


def samples(frames, channels, bits, coding='int', container=None):
    """A few tones, interleaved, in the given coding."""
    container = container or (bits + 7) // 8
    out = bytearray()
    for n in range(frames):
        for c in range(channels):
            v = 0.6 * math.sin(2 * math.pi * (440 + 110 * c) * n / 44100.0) + \
                0.2 * math.sin(2 * math.pi * 3000 * n / 44100.0)
            if coding == 'float':
                out += struct.pack('<f' if container == 4 else '<d', v)
            elif bits == 8:
                out += bytes([int(128 + 127 * v) & 0xFF])
            else:
                full = int(v * (2 ** (8 * container - 1) - 1))
                if coding == 'low24':
                    full = int(v * (2 ** 23 - 1))
                out += (full & ((1 << (8 * container)) - 1)).to_bytes(container, 'little')
    return bytes(out)


def pcm(frames=1500, channels=1, rate=44100, bits=16):
    return riff([chunk(b'fmt ', fmt_body(1, channels, rate, bits)),
                 chunk(b'data', samples(frames, channels, bits))])


def ds64(riff_size, data_size, sample_count, table=()):
    body = struct.pack('<QQQI', riff_size, data_size, sample_count, len(table))
    for cid, size in table:
        body += cid + struct.pack('<Q', size)
    return chunk(b'ds64', body)


def corpus():
    files = {}
    data16 = samples(1500, 1, 16)
    fmt16 = chunk(b'fmt ', fmt_body(1, 1, 44100, 16))

    # Each format and container the reader accepts.
    files['pcm8_mono'] = pcm(bits=8)
    files['pcm16_mono'] = pcm()
    files['pcm16_stereo'] = pcm(channels=2)
    files['pcm16_48k'] = pcm(rate=48000)
    files['pcm16_1000hz'] = pcm(rate=1000, frames=1100)
    files['pcm16_six_channels'] = pcm(frames=400, channels=6)
    files['pcm24_packed'] = pcm(bits=24)
    files['pcm32'] = pcm(bits=32)
    files['pcm24_in_4_bytes'] = riff([
        chunk(b'fmt ', fmt_body(1, 1, 44100, 24, block_align=4)),
        chunk(b'data', samples(1100, 1, 24, 'low24', container=4))])
    files['pcm12_in_2_bytes'] = riff([chunk(b'fmt ', fmt_body(1, 1, 44100, 12, block_align=2)),
                                      chunk(b'data', samples(1100, 1, 16))])
    files['float32'] = riff([chunk(b'fmt ', fmt_body(3, 1, 44100, 32)),
                             chunk(b'data', samples(1100, 1, 32, 'float'))])
    files['float64_stereo'] = riff([chunk(b'fmt ', fmt_body(3, 2, 44100, 64)),
                                    chunk(b'data', samples(600, 2, 64, 'float'))])
    special = struct.pack('<ffff', float('nan'), float('inf'), float('-inf'), 3.0e38)
    files['float32_nan_inf'] = riff([chunk(b'fmt ', fmt_body(3, 1, 44100, 32)),
                                     chunk(b'data', special * 300)])
    files['ext_pcm16'] = riff([chunk(b'fmt ', extensible_body(1, 2, 44100, 16)),
                               chunk(b'data', samples(700, 2, 16))])
    files['ext_pcm24_in_32'] = riff([chunk(b'fmt ', extensible_body(1, 1, 44100, 32, valid=24)),
                                     chunk(b'data', samples(1100, 1, 32))])
    files['ext_float32'] = riff([chunk(b'fmt ', extensible_body(3, 1, 48000, 32)),
                                 chunk(b'data', samples(1100, 1, 32, 'float'))])

    # Chunk layouts.
    files['fmt_18_bytes'] = riff([chunk(b'fmt ', fmt_body(1, 1, 44100, 16) + b'\0\0'), chunk(b'data', data16)])
    files['fmt_after_data'] = riff([chunk(b'data', data16), fmt16])
    files['list_before_data'] = riff([fmt16, chunk(b'LIST', b'INFOINAM\x05\0\0\0title\0'),
                                      chunk(b'data', data16)])
    files['junk_first_odd'] = riff([chunk(b'JUNK', b'abc'), fmt16, chunk(b'fact', b'\x10\0\0\0'),
                                    chunk(b'data', data16)])
    files['odd_data_size'] = riff([fmt16, chunk(b'data', data16[:-1])])
    files['odd_chunk_no_pad'] = riff([fmt16, chunk(b'bext', b'xyz', pad=False), chunk(b'data', data16)])
    files['two_fmt_two_data'] = riff([fmt16, chunk(b'fmt ', fmt_body(1, 2, 8000, 8)),
                                      chunk(b'data', data16[:1000]), chunk(b'data', data16)])
    files['riff_size_wrong'] = riff([fmt16, chunk(b'data', data16)], size=7)

    # Truncated and over-claiming files.
    whole = pcm()
    files['truncated_data'] = whole[:len(whole) // 2]
    for cut in (3, 11, 12, 16, 20, 30, 40, 43):
        files['truncated_at_%d' % cut] = whole[:cut]
    files['data_claims_4gib'] = riff([fmt16, chunk(b'data', data16[:56], size=0xFFFFFFFE)])
    files['data_streamed_size'] = riff([fmt16, chunk(b'data', data16, size=0xFFFFFFFF)])
    files['list_claims_4gib'] = riff([fmt16, chunk(b'LIST', b'INFO', size=0xFFFFFFF0)])
    files['fmt_claims_huge'] = riff([chunk(b'fmt ', fmt_body(1, 1, 44100, 16), size=0x7FFFFFFF)])
    files['fmt_short'] = riff([chunk(b'fmt ', fmt_body(1, 1, 44100, 16)[:14]), chunk(b'data', data16)])

    # RF64 and BW64.
    rf_fmt = chunk(b'fmt ', fmt_body(1, 1, 44100, 16))
    rf_data = chunk(b'data', data16, size=0xFFFFFFFF)
    files['rf64'] = riff([ds64(0, len(data16), 1500), rf_fmt, rf_data], riff_id=b'RF64',
                         size=0xFFFFFFFF)
    files['bw64'] = riff([ds64(0, len(data16), 1500), rf_fmt, rf_data], riff_id=b'BW64',
                         size=0xFFFFFFFF)
    files['rf64_ds64_2pow63'] = riff([ds64(2 ** 63, 2 ** 63, 2 ** 62), rf_fmt, rf_data],
                                     riff_id=b'RF64', size=0xFFFFFFFF)
    files['rf64_ds64_max'] = riff([ds64(2 ** 64 - 1, 2 ** 64 - 1, 2 ** 64 - 1), rf_fmt, rf_data],
                                  riff_id=b'RF64', size=0xFFFFFFFF)
    files['rf64_table_entry'] = riff([ds64(0, len(data16), 1500, [(b'LIST', 2 ** 62)]), rf_fmt,
                                      chunk(b'LIST', b'INFO', size=0xFFFFFFFF), rf_data],
                                     riff_id=b'RF64', size=0xFFFFFFFF)
    files['rf64_table_count_huge'] = riff([chunk(b'ds64', struct.pack('<QQQI', 0, 3000, 1500, 0xFFFFFFFF)),
                                           rf_fmt, rf_data], riff_id=b'RF64', size=0xFFFFFFFF)
    # A long ds64 table and many chunks that take their size from it.
    long_table = [(b'LIST', 2)] * 1999 + [(b'junk', 2)]
    files['rf64_long_table'] = riff([ds64(0, len(data16), 1500, [(b'junk', 2)] + long_table),
                                     rf_fmt] +
                                    [chunk(b'junk', b'\0\0', size=0xFFFFFFFF)] * 2000 + [rf_data],
                                    riff_id=b'RF64', size=0xFFFFFFFF)
    files['rf64_late_table_entry'] = riff([ds64(0, len(data16), 1500, long_table), rf_fmt] +
                                          [chunk(b'junk', b'\0\0', size=0xFFFFFFFF)] * 2000 +
                                          [rf_data], riff_id=b'RF64', size=0xFFFFFFFF)
    files['rf64_without_ds64'] = riff([rf_fmt, rf_data], riff_id=b'RF64', size=0xFFFFFFFF)
    files['rf64_ds64_short'] = riff([chunk(b'ds64', b'\0' * 20), rf_fmt, rf_data], riff_id=b'RF64')

    # Formats and headers the reader refuses or must not trust.
    files['mulaw'] = riff([chunk(b'fmt ', fmt_body(7, 1, 8000, 8) + b'\0\0'), chunk(b'data', data16)])
    files['ima_adpcm'] = riff([chunk(b'fmt ', fmt_body(0x11, 1, 22050, 4, block_align=512) +
                                     b'\x02\0\xf9\x03'), chunk(b'data', data16)])
    files['mp3_in_wave'] = riff([chunk(b'fmt ', fmt_body(0x55, 2, 44100, 0, 1) + b'\x0c\0' + b'\0' * 12),
                                 chunk(b'data', b'\xff\xfb\x90\x64' + b'\0' * 400)])
    files['zero_channels'] = riff([chunk(b'fmt ', fmt_body(1, 0, 44100, 16, block_align=2)),
                                   chunk(b'data', data16)])
    files['max_channels'] = riff([chunk(b'fmt ', fmt_body(1, 0xFFFF, 44100, 32, block_align=0xFFFC)),
                                  chunk(b'data', data16)])
    files['rate_1hz'] = pcm(rate=1, frames=200)
    files['rate_max'] = pcm(rate=0xFFFFFFFF, frames=200)
    files['bits_0'] = riff([chunk(b'fmt ', fmt_body(1, 1, 44100, 0, block_align=2)), chunk(b'data', data16)])
    files['bits_12'] = riff([chunk(b'fmt ', fmt_body(1, 1, 44100, 12)), chunk(b'data', data16)])
    files['float16'] = riff([chunk(b'fmt ', fmt_body(3, 1, 44100, 16)), chunk(b'data', data16)])
    files['block_align_0'] = riff([chunk(b'fmt ', fmt_body(1, 2, 44100, 16, block_align=0)), chunk(b'data', data16)])
    files['block_align_1'] = riff([chunk(b'fmt ', fmt_body(1, 2, 44100, 16, block_align=1)), chunk(b'data', data16)])
    files['block_align_7'] = riff([chunk(b'fmt ', fmt_body(1, 2, 44100, 16, block_align=7)), chunk(b'data', data16)])
    files['block_align_max'] = riff([chunk(b'fmt ', fmt_body(1, 1, 44100, 16, block_align=0xFFFF)), chunk(b'data', data16)])
    files['byte_rate_lies'] = riff([chunk(b'fmt ', fmt_body(1, 1, 44100, 16, byte_rate=0xFFFFFFFF)), chunk(b'data', data16)])
    files['byte_rate_zero'] = riff([chunk(b'fmt ', fmt_body(1, 2, 44100, 16, byte_rate=0)), chunk(b'data', data16)])
    files['ext_bad_guid'] = riff([chunk(b'fmt ', extensible_body(1, 1, 44100, 16, guid_suffix=b'\x01' * 14)),
                                  chunk(b'data', data16)])
    files['ext_sub_mulaw'] = riff([chunk(b'fmt ', extensible_body(7, 1, 44100, 8)), chunk(b'data', data16)])
    files['ext_short'] = riff([chunk(b'fmt ', extensible_body(1, 1, 44100, 16)[:24]), chunk(b'data', data16)])
    files['ext_pcm_40_bits'] = riff([chunk(b'fmt ', extensible_body(1, 1, 44100, 32, block_align=5)),
                                     chunk(b'data', data16)])

    # Not WAVE at all.
    files['empty'] = b''
    files['riff_only'] = b'RIFF'
    files['riff_wave_only'] = b'RIFF\x04\0\0\0WAVE'
    files['rifx'] = riff([fmt16, chunk(b'data', data16[:200])], riff_id=b'RIFX')
    files['lower_case_riff'] = riff([fmt16, chunk(b'data', data16[:200])], riff_id=b'riff')
    files['avi'] = riff([chunk(b'LIST', b'hdrlavih' + b'\0' * 60)], form=b'AVI ')
    files['mp3_renamed'] = b'ID3\x04\0\0\0\0\0\x0a' + b'\0' * 10 + (b'\xff\xfb\x90\x64' + bytes(range(256))) * 4
    files['flac_renamed'] = b'fLaC\x80\0\0\x22\x10\0\x10\0\0\0\x0e\0\x0e\x8a\x0a\xc4\x42\xf0' + \
        b'\0' * 20 + b'\xff\xf8\x69\x08' + bytes(range(200))
    files['ogg_renamed'] = b'OggS\0\x02' + b'\0' * 20 + b'\x01vorbis' + bytes(range(100))
    rng = random.Random(20240611)
    for n in range(4):
        files['random_%d' % n] = bytes(rng.randrange(256) for _ in range(rng.choice((7, 64, 700, 3000))))
    files['random_after_header'] = b'RIFF\xff\xff\xff\xffWAVE' + bytes(rng.randrange(256) for _ in range(500))
    return files


# Argument choices for run_fuzz: entries of kArgumentTexts in run_input.h, 15 for the raw text.
RUN_PREFIXES = [
    bytes([1, 2, 0, 0, 0]),
    bytes([0, 3, 1, 5, 0]),
    bytes([2, 0, 0, 9, 0]),
    bytes([2, 1, 1, 4, 0]),
    bytes([7, 10, 11, 12, 0]),
    bytes([13, 14, 9, 8, 0]),
    bytes([15, 15, 15, 15, 6]) + b'3\xff\x00-9\x01',
    bytes([15, 1, 0, 15, 200]) + b'0' * 199 + b'2',
]


def main(argv):
    args = argv[1:]
    run = '--run' in args
    args = [a for a in args if a != '--run']
    if len(args) != 1:
        sys.stderr.write(__doc__)
        return 2
    out = args[0]
    os.makedirs(out, exist_ok=True)
    for i, (name, data) in enumerate(sorted(corpus().items())):
        if run:
            data = RUN_PREFIXES[i % len(RUN_PREFIXES)] + data
        with open(os.path.join(out, name + ('.run' if run else '.wav')), 'wb') as f:
            f.write(data)
    if run:
        # The file cases: audio.wav a FIFO without a writer (13), a directory (14), missing (15).
        for name, case in (('fifo', 0xD0), ('dir', 0xE0), ('missing', 0xF0)):
            with open(os.path.join(out, 'audio_' + name + '.run'), 'wb') as f:
                f.write(bytes([1, 2, 0, case, 0]))
        # The data file cases: FFTDATA.rtf a FIFO without a reader (13), a directory (14) and a
        # link to /dev/full (15).
        whole = corpus()['pcm16_mono']
        for name, case in (('fifo', 0xD0), ('dir', 0xE0), ('full', 0xF0)):
            with open(os.path.join(out, 'data_file_' + name + '.run'), 'wb') as f:
                f.write(bytes([1, 2, case, 0, 0]) + whole)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
