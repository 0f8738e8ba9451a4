#pragma once

// Owning handles for the C libraries' objects: each frees its object the library's way
// when it goes out of scope, so no early return can leak one. The GLib deleters live in
// chandles.cpp, so this header needs none of the GLib headers.

#include <dirent.h>
#include <iconv.h>
#include <unistd.h>

#include <memory>
#include <utility>

typedef struct _GDateTime GDateTime;
typedef struct _GTimeZone GTimeZone;

struct GObjectUnref
{
    void operator()(void* object) const; // g_object_unref
};
struct GFree
{
    void operator()(void* memory) const; // g_free
};
struct GDateTimeUnref
{
    void operator()(GDateTime* dateTime) const;
};
struct GTimeZoneUnref
{
    void operator()(GTimeZone* zone) const;
};

/** A GObject (GMime, libgsf …) we hold one reference of. */
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
/** A string GLib hands over for us to free. */
using GCharsPtr = std::unique_ptr<char, GFree>;
using GDateTimePtr = std::unique_ptr<GDateTime, GDateTimeUnref>;
using GTimeZonePtr = std::unique_ptr<GTimeZone, GTimeZoneUnref>;

struct DirClose
{
    void operator()(DIR* dir) const { ::closedir(dir); }
};
/** An open folder listing (opendir). */
using DirPtr = std::unique_ptr<DIR, DirClose>;

/** An open file descriptor, closed on every way out; -1 holds none. */
class UniqueFd
{
public:
    explicit UniqueFd(int fd = -1)
        : m_fd(fd)
    {}
    ~UniqueFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& o) noexcept
        : m_fd(std::exchange(o.m_fd, -1))
    {}
    UniqueFd& operator=(UniqueFd&& o) noexcept
    {
        std::swap(m_fd, o.m_fd);
        return *this;
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    /** Closes it now, for a caller that checks the close (a write may fail there); 0 when none was held. */
    int close() { return m_fd >= 0 ? ::close(std::exchange(m_fd, -1)) : 0; }

private:
    int m_fd;
};

/** A conversion descriptor of iconv; invalid when iconv_open failed. */
class IconvHandle
{
public:
    IconvHandle(const char* to, const char* from)
        : m_cd(::iconv_open(to, from))
    {}
    ~IconvHandle()
    {
        if (isValid())
            ::iconv_close(m_cd);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    IconvHandle(IconvHandle&& other) noexcept
        : m_cd(std::exchange(other.m_cd, invalid()))
    {}
    IconvHandle& operator=(IconvHandle&& other) noexcept
    {
        std::swap(m_cd, other.m_cd);
        return *this;
    }

    bool isValid() const { return m_cd != invalid(); }
    iconv_t get() const { return m_cd; }

private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }

    iconv_t m_cd;
};
