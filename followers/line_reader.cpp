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
