#include "overlay/alert_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace lc::overlay {

namespace {

constexpr int kRate = 22050;

void put16(std::string& out, std::uint16_t v) {
    out += char(v & 0xff);
    out += char(v >> 8);
}

void put32(std::string& out, std::uint32_t v) {
    put16(out, std::uint16_t(v & 0xffff));
    put16(out, std::uint16_t(v >> 16));
}

// A bell-like note (the tone and a softer octave, a quick attack, a long fade) added into
// `samples` from `start` seconds on.
void add_note(std::vector<double>& samples, double start, double hz, double gain) {
    const auto first = std::size_t(start * kRate);
    for (std::size_t i = first; i < samples.size(); ++i) {
        const double t = double(i - first) / kRate;
        const double envelope = std::min(1.0, t / 0.006) * std::exp(-t * 5.5);
        const double phase = 2 * std::numbers::pi * hz * t;
        samples[i] += gain * envelope * (std::sin(phase) + 0.25 * std::sin(2 * phase));
    }
}

} // namespace

std::string alert_wav() {
    std::vector<double> samples(std::size_t(kRate * 0.9), 0.0);
    add_note(samples, 0.0, 659.25, 0.32);  // E5
    add_note(samples, 0.14, 987.77, 0.30); // B5
    std::string pcm;
    pcm.reserve(samples.size() * 2);
    for (double s : samples) {
        const double clipped = std::max(-1.0, std::min(1.0, s));
        put16(pcm, std::uint16_t(std::int16_t(std::lround(clipped * 32767))));
    }

    std::string wav = "RIFF";
    put32(wav, std::uint32_t(36 + pcm.size()));
    wav += "WAVEfmt ";
    put32(wav, 16);
    put16(wav, 1); // PCM
    put16(wav, 1); // mono
    put32(wav, kRate);
    put32(wav, kRate * 2); // bytes a second
    put16(wav, 2);         // bytes a frame
    put16(wav, 16);        // bits a sample
    wav += "data";
    put32(wav, std::uint32_t(pcm.size()));
    return wav + pcm;
}

} // namespace lc::overlay
