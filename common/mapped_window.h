// A read-only window of a file mapped into memory, for reading a whole file (the viewer's
// record passes, Rowlook's measuring pass): the bytes are scanned where the page cache
// holds them, with no copy out of the kernel.
// A file cut short while a window is mapped would end the program with SIGBUS on the
// first byte past its new end; a guard maps zeros there instead and marks the window cut,
// so the reader reports the file as unreadable.
#pragma once
#include <cstddef>
#include <cstdint>

namespace common {

class MappedWindow {
public:
    MappedWindow() = default;
    ~MappedWindow();
    MappedWindow(const MappedWindow &) = delete;
    MappedWindow &operator=(const MappedWindow &) = delete;

    // Maps length bytes of fd from offset (a multiple of the page size); false when the
    // system refuses (the reader then reads instead).
    bool map(int fd, std::int64_t offset, std::size_t length);
    void unmap();
    void swap(MappedWindow &other) noexcept;
    bool isMapped() const { return m_data != nullptr; }
    const char *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    // True once a byte of the window could not be read because the file shrank.
    bool cut() const;

    static std::size_t pageSize();

private:
    const char *m_data = nullptr;
    std::size_t m_size = 0;
    int m_slot = -1;
};

} // namespace common
