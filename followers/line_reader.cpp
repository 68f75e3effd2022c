#include "followers/line_reader.h"

#include "base/text.h"

#include <algorithm>

namespace lc {

bool LineReader::fill() {
    if (pos_ < size_)
        return true;
    if (at_end_)
        return false;
    size_ = file_.read(buffer_.data(), buffer_.size());
    pos_ = 0;
    if (size_ == 0)
        at_end_ = true; // the end, or a read error: no further reads
    return size_ > 0;
}

int LineReader::next_byte() {
    if (!fill())
        return -1;
    return static_cast<unsigned char>(buffer_[pos_++]);
}

int LineReader::peek_byte() {
    const int byte = next_byte();
    if (byte >= 0)
        --pos_; // next_byte leaves the byte in the buffer
    return byte;
}

std::optional<std::string_view> LineReader::next_line() {
    // A chunk at a time: a line inside the buffer is returned from it without a copy; one
    // that runs over the buffer's end is gathered in line_.
    line_.clear();
    bool gathering = false;
    while (fill()) {
        const char* begin = buffer_.data() + pos_;
        const char* end = buffer_.data() + size_;
        const char* stop = std::find_if(begin, end, [](char c) { return c == '\n' || c == '\r'; });
        const std::size_t room = kMaxLineBytes - std::min(line_.size(), kMaxLineBytes);
        const std::string_view part(begin, std::min(static_cast<std::size_t>(stop - begin), room));
        pos_ = static_cast<std::size_t>(stop - buffer_.data());
        if (stop == end) {
            line_.append(part); // the line goes on in the next chunk
            gathering = true;
            continue;
        }
        ++pos_;
        const bool cr = *stop == '\r';
        // Looking behind a CR that ends the buffer refills it: keep the line first.
        if (gathering || (cr && pos_ == size_)) {
            line_.append(part);
            gathering = true;
        }
        if (cr && peek_byte() == '\n')
            ++pos_;
        return up_to_nul(gathering ? std::string_view(line_) : part);
    }
    if (!gathering)
        return std::nullopt;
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
