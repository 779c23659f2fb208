#include "common/mapped_window.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <utility>
#include <sys/mman.h>
#include <unistd.h>

namespace common {

namespace {

// Windows in use, looked up by the signal handler: plain atomics, no locks, no allocation.
// Each pass maps one window at a time, so a few slots are plenty; a reader that finds no
// free slot reads instead of mapping.
constexpr int kSlots = 64;
struct Slot {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> cut{false};
    std::atomic<bool> taken{false};
};
Slot g_slots[kSlots];
struct sigaction g_previous {};

void onBusError(int signal, siginfo_t *info, void *context)
{
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Slot &slot : g_slots) {
        const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        const std::uintptr_t end = slot.end.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= end)
            continue;
        // The pages past the file's new end read as zeros from now on.
        const std::uintptr_t page = address & ~(static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)) - 1);
        void *fixed = ::mmap(reinterpret_cast<void *>(page), end - page, PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (fixed != MAP_FAILED) {
            slot.cut.store(true, std::memory_order_release);
            return;
        }
        break;
    }
    // Not ours: whoever handled SIGBUS before, or the default action.
    if (g_previous.sa_flags & SA_SIGINFO) {
        if (g_previous.sa_sigaction) {
            g_previous.sa_sigaction(signal, info, context);
            return;
        }
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signal);
        return;
    }
    ::signal(SIGBUS, SIG_DFL);   // the fault repeats and ends the program as it would have
}

bool installGuard()
{
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        installed = ::sigaction(SIGBUS, &action, &g_previous) == 0;
    });
    return installed;
}

int takeSlot()
{
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (g_slots[i].taken.compare_exchange_strong(expected, true))
            return i;
    }
    return -1;
}

} // namespace

MappedWindow::~MappedWindow()
{
    unmap();
}

std::size_t MappedWindow::pageSize()
{
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

bool MappedWindow::map(int fd, std::int64_t offset, std::size_t length)
{
    unmap();
    if (length == 0 || offset < 0 || offset % static_cast<std::int64_t>(pageSize()) != 0 || !installGuard())
        return false;
    const int slot = takeSlot();
    if (slot < 0)
        return false;
    // Populating the window at once costs one pass over the page tables instead of a
    // fault per few pages.
    void *p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, offset);
    if (p == MAP_FAILED) {
        g_slots[slot].taken.store(false);
        return false;
    }
    ::madvise(p, length, MADV_SEQUENTIAL);
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    g_slots[slot].cut.store(false, std::memory_order_relaxed);
    g_slots[slot].end.store(begin + length, std::memory_order_release);
    g_slots[slot].begin.store(begin, std::memory_order_release);
    m_data = static_cast<const char *>(p);
    m_size = length;
    m_slot = slot;
    return true;
}

void MappedWindow::unmap()
{
    if (!m_data)
        return;
    g_slots[m_slot].begin.store(0, std::memory_order_release);
    g_slots[m_slot].end.store(0, std::memory_order_release);
    ::munmap(const_cast<char *>(m_data), m_size);
    g_slots[m_slot].taken.store(false, std::memory_order_release);
    m_data = nullptr;
    m_size = 0;
    m_slot = -1;
}

void MappedWindow::swap(MappedWindow &other) noexcept
{
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_slot, other.m_slot);
}

bool MappedWindow::cut() const
{
    return m_slot >= 0 && g_slots[m_slot].cut.load(std::memory_order_acquire);
}

} // namespace common
