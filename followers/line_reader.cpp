#include "followers/line_reader.h"

#include "base/text.h"

namespace lc {

int LineReader::next_byte() {
    if (pos_ == size_) {
        if (at_end_)
            return -1;
        size_ = file_.read(buffer_.data(), buffer_.size());
        pos_ = 0;
        if (size_ == 0) {
            at_end_ = true; // the end, or a read error: no further reads
            return -1;
        }
    }
    return static_cast<unsigned char>(buffer_[pos_++]);
}

int LineReader::peek_byte() {
    const int byte = next_byte();
    if (byte >= 0)
        --pos_; // next_byte leaves the byte in the buffer
    return byte;
}

std::optional<std::string_view> LineReader::next_line() {
    line_.clear();
    int byte = next_byte();
    if (byte < 0)
        return std::nullopt;
    for (; byte >= 0 && byte != '\n'; byte = next_byte()) {
        if (byte == '\r') {
            if (peek_byte() == '\n')
                next_byte();
            break;
        }
        if (line_.size() < kMaxLineBytes)
            line_.push_back(static_cast<char>(byte));
    }
    return up_to_nul(line_);
}

std::string_view LineReader::ReadLine() {
    line_.clear();
    const auto keep = [this](int byte) {
        if (line_.size() < kMaxLineBytes)
            line_.push_back(static_cast<char>(byte));
    };
    for (;;) {
        int byte = next_byte();
        if (byte < 0)
            break;
        if (byte == '\r') {
            byte = next_byte();
            if (byte < 0) {
                keep('\r');
                break;
            }
        }
        if (byte == '\n')
            break;
        keep(byte);
    }
    return up_to_nul(line_);
}

} // namespace lc
