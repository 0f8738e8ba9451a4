/*
 * A pass-through file system for the tests: it shows a backing folder at a mount point, the way a
 * server's share shows its disk to a client, while the test changes the backing folder behind the
 * client's back as another machine would.
 *
 *   fusepass nfs BACKING MOUNTPOINT   inode based: a node is the backing file itself, held open, so a
 *                                     held folder follows its moves; nothing tells the kernel of a
 *                                     change made in the backing folder.
 *   fusepass smb BACKING MOUNTPOINT   path based: a node is a path, so a held folder acts on whatever
 *                                     its path names now.
 *
 * Both answer with the backing inode numbers and let the kernel cache no name or attribute, so every
 * look from the mount's root asks the backing folder afresh. Runs in the foreground, single-threaded,
 * until unmounted.
 */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <fuse.h>
#include <fuse_lowlevel.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

// Answers FUSE requests by running the matching system call on a backing folder, through one of
// two callback tables that main picks by its first argument. The ll callbacks get node ids, turn
// them into held descriptors with nodeOf, and send each answer through a fuse_reply call. The hl
// callbacks get paths, resolve them below backingFd with rel, and return 0, a byte count or a
// negative errno. File handles travel from open or create to release in fi->fh as plain
// descriptors. backingFd must be open before either run function starts, and the node list has no
// lock because both loops handle one request at a time.
static int backingFd = -1;

// Calls the kernel directly, so no libc wrapper is needed. The flags pass through unchanged, which
// lets a no-replace or exchange rename from the mount act the same way on the backing folder.
// Returns -1 with errno set on failure.
static int renameFlags(int olddir, const char* from, int newdir, const char* to, unsigned int flags)
{
    return (int)syscall(SYS_renameat2, olddir, from, newdir, to, flags);
}

/* ------------------------------------------------------------------ nfs: inode based (low level) */

struct node
{
    // Links of a circular list headed by rootNode; entryOf inserts and forgetOne removes.
    struct node* next;
    struct node* prev;
    int fd; /* O_PATH of the backing file: follows it wherever it moves */
    // dev and ino together identify the backing file. While fd holds the file, its inode number
    // cannot be given to another one, so a match in entryOf means the same file.
    dev_t dev;
    ino_t ino;
    // References the kernel still holds, one for every entry made by entryOf. The node must stay
    // allocated until forgets bring this to zero, as its address is the id the kernel uses.
    uint64_t nlookup;
};

// The mount's root and also the list head. It is static, so it must never reach free; forgetOne
// returns early for it.
static struct node rootNode;

// A node id is the node's address, except for the root, which has FUSE's fixed id. An id is valid
// only until forgetOne frees its node.
static struct node* nodeOf(fuse_ino_t ino) { return ino == FUSE_ROOT_ID ? &rootNode : (struct node*)(uintptr_t)ino; }

static fuse_ino_t idOf(struct node* n) { return n == &rootNode ? FUSE_ROOT_ID : (fuse_ino_t)(uintptr_t)n; }

// Names a held descriptor as a path, for calls that refuse an O_PATH descriptor: fd 7 gives
// "/proc/self/fd/7". The longest result takes 14 + 10 + 1 = 25 bytes, so the callers' 64 are
// enough.
static void procPath(char* buf, size_t size, int fd) { snprintf(buf, size, "/proc/self/fd/%d", fd); }

// Looks name up in the backing folder, finds or makes its node and fills e. Returns 0 or a
// positive errno. Success adds one to nlookup, so a caller must pass the entry to the kernel,
// which later gives the reference back by a forget.
static int entryOf(fuse_ino_t parent, const char* name, struct fuse_entry_param* e)
{
    memset(e, 0, sizeof *e);
    // O_PATH needs no read permission on the file and has no side effect on it; O_NOFOLLOW makes a
    // symbolic link its own node instead of its target.
    const int fd = openat(nodeOf(parent)->fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    if (fstatat(fd, "", &e->attr, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
        const int err = errno;
        close(fd);
        return err;
    }
    // One file must have one node, whatever name led to it. A file moved within the backing
    // folder, or a second hard link, therefore finds the node it already has.
    struct node* n = rootNode.next;
    for (; n != &rootNode; n = n->next)
        if (n->dev == e->attr.st_dev && n->ino == e->attr.st_ino)
            break;
    if (n != &rootNode) {
        // The known node already holds a descriptor of this file, so the new one would leak.
        close(fd);
    } else {
        n = calloc(1, sizeof *n);
        if (!n) {
            close(fd);
            return ENOMEM;
        }
        n->fd = fd;
        n->dev = e->attr.st_dev;
        n->ino = e->attr.st_ino;
        n->next = rootNode.next;
        n->prev = &rootNode;
        rootNode.next->prev = n;
        rootNode.next = n;
    }
    n->nlookup++;
    e->ino = idOf(n);
    // Zero timeouts make the kernel ask again at the next use, which is how changes made directly
    // in the backing folder show up.
    e->attr_timeout = 0;
    e->entry_timeout = 0;
    return 0;
}

static void replyEntry(fuse_req_t req, fuse_ino_t parent, const char* name)
{
    struct fuse_entry_param e;
    const int err = entryOf(parent, name, &e);
    if (err)
        fuse_reply_err(req, err);
    else
        fuse_reply_entry(req, &e);
}

// Gives back count references and frees the node at zero. With nlookup 3, a count of 2 leaves 1
// and keeps the node; a count of 5 is clamped to 0 instead of wrapping round the unsigned value.
static void forgetOne(fuse_ino_t ino, uint64_t count)
{
    struct node* n = nodeOf(ino);
    if (n == &rootNode)
        return;
    n->nlookup = n->nlookup > count ? n->nlookup - count : 0;
    if (n->nlookup == 0) {
        n->prev->next = n->next;
        n->next->prev = n->prev;
        close(n->fd);
        free(n);
    }
}

static void llLookup(fuse_req_t req, fuse_ino_t parent, const char* name) { replyEntry(req, parent, name); }

static void llForget(fuse_req_t req, fuse_ino_t ino, uint64_t nlookup)
{
    forgetOne(ino, nlookup);
    // A forget has no answer; this call just releases the request.
    fuse_reply_none(req);
}

static void llForgetMulti(fuse_req_t req, size_t count, struct fuse_forget_data* forgets)
{
    for (size_t i = 0; i < count; ++i)
        forgetOne(forgets[i].ino, forgets[i].nlookup);
    // The whole batch is one request, so it is finished once, after the loop.
    fuse_reply_none(req);
}

// Asks the held descriptor, not a name, so it still answers after the file was moved or unlinked
// in the backing folder.
static void llGetattr(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi)
{
    (void)fi;
    struct stat st;
    if (fstatat(nodeOf(ino)->fd, "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
        fuse_reply_err(req, errno);
    else
        fuse_reply_attr(req, &st, 0);
}

// Applies the attributes marked in valid, in the order mode, owner, size, times. The first failure
// stops the rest, leaving its errno for the reply, while earlier changes stay. Success answers
// with freshly read attributes.
static void llSetattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int valid, struct fuse_file_info* fi)
{
    const int fd = nodeOf(ino)->fd;
    char path[64];
    // fchmod and ftruncate refuse an O_PATH descriptor, so without an open handle the change goes
    // through the /proc path, which leads to the held file even after a rename.
    procPath(path, sizeof path, fd);
    int rc = 0;
    if (valid & FUSE_SET_ATTR_MODE)
        rc = fi ? fchmod((int)fi->fh, attr->st_mode) : chmod(path, attr->st_mode);
    if (!rc && (valid & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID))) {
        // An id of -1 tells fchownat to leave that owner or group as it is.
        const uid_t uid = (valid & FUSE_SET_ATTR_UID) ? attr->st_uid : (uid_t)-1;
        const gid_t gid = (valid & FUSE_SET_ATTR_GID) ? attr->st_gid : (gid_t)-1;
        rc = fchownat(fd, "", uid, gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW);
    }
    if (!rc && (valid & FUSE_SET_ATTR_SIZE))
        rc = fi ? ftruncate((int)fi->fh, attr->st_size) : truncate(path, attr->st_size);
    // Times come last because a size change sets the modification time itself and would overwrite
    // a requested one.
    if (!rc && (valid & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME))) {
        struct timespec tv[2];
        // UTIME_OMIT keeps a time that was not asked for: a request for the modification time
        // alone leaves tv[0] omitted.
        tv[0].tv_nsec = UTIME_OMIT;
        tv[1].tv_nsec = UTIME_OMIT;
        if (valid & FUSE_SET_ATTR_ATIME_NOW)
            tv[0].tv_nsec = UTIME_NOW;
        else if (valid & FUSE_SET_ATTR_ATIME)
            tv[0] = attr->st_atim;
        if (valid & FUSE_SET_ATTR_MTIME_NOW)
            tv[1].tv_nsec = UTIME_NOW;
        else if (valid & FUSE_SET_ATTR_MTIME)
            tv[1] = attr->st_mtim;
        rc = fi ? futimens((int)fi->fh, tv) : utimensat(AT_FDCWD, path, tv, 0);
    }
    if (rc)
        fuse_reply_err(req, errno);
    else
        llGetattr(req, ino, fi);
}

static void llReadlink(fuse_req_t req, fuse_ino_t ino)
{
    char buf[PATH_MAX + 1];
    // The empty name reads the link that the descriptor itself holds.
    const ssize_t n = readlinkat(nodeOf(ino)->fd, "", buf, sizeof buf);
    // A result that fills the buffer may be cut off and leaves no room for the closing zero, so it
    // is refused instead of being returned short.
    if (n < 0 || n >= (ssize_t)sizeof buf) {
        fuse_reply_err(req, n < 0 ? errno : ENAMETOOLONG);
        return;
    }
    buf[n] = 0;
    fuse_reply_readlink(req, buf);
}

static void llMkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode)
{
    if (mkdirat(nodeOf(parent)->fd, name, mode) != 0)
        fuse_reply_err(req, errno);
    else
        replyEntry(req, parent, name);
}

static void llSymlink(fuse_req_t req, const char* link, fuse_ino_t parent, const char* name)
{
    if (symlinkat(link, nodeOf(parent)->fd, name) != 0)
        fuse_reply_err(req, errno);
    else
        replyEntry(req, parent, name);
}

static void llLink(fuse_req_t req, fuse_ino_t ino, fuse_ino_t parent, const char* name)
{
    char path[64];
    procPath(path, sizeof path, nodeOf(ino)->fd);
    // AT_SYMLINK_FOLLOW goes through the /proc entry to the held file; without it the call would
    // try to link the /proc entry itself. The reply then finds the existing node, so both names
    // share one id.
    if (linkat(AT_FDCWD, path, nodeOf(parent)->fd, name, AT_SYMLINK_FOLLOW) != 0)
        fuse_reply_err(req, errno);
    else
        replyEntry(req, parent, name);
}

static void llUnlink(fuse_req_t req, fuse_ino_t parent, const char* name)
{
    fuse_reply_err(req, unlinkat(nodeOf(parent)->fd, name, 0) != 0 ? errno : 0);
}

static void llRmdir(fuse_req_t req, fuse_ino_t parent, const char* name)
{
    fuse_reply_err(req, unlinkat(nodeOf(parent)->fd, name, AT_REMOVEDIR) != 0 ? errno : 0);
}

static void llRename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newparent, const char* newname,
                     unsigned int flags)
{
    // Nodes need no update: they hold descriptors, not names, and so stay right after the move.
    const int rc = renameFlags(nodeOf(parent)->fd, name, nodeOf(newparent)->fd, newname, flags);
    fuse_reply_err(req, rc != 0 ? errno : 0);
}

static void llOpen(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi)
{
    char path[64];
    procPath(path, sizeof path, nodeOf(ino)->fd);
    // Reopening through /proc turns the O_PATH descriptor into one that can read or write.
    // O_NOFOLLOW must go, since the /proc entry is a symbolic link and the open would fail on it.
    const int fd = open(path, (fi->flags & ~O_NOFOLLOW) | O_CLOEXEC);
    if (fd < 0) {
        fuse_reply_err(req, errno);
        return;
    }
    // The descriptor belongs to this open from here on; llRelease closes it.
    fi->fh = (uint64_t)fd;
    fuse_reply_open(req, fi);
}

static void llCreate(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, struct fuse_file_info* fi)
{
    const int fd = openat(nodeOf(parent)->fd, name, (fi->flags | O_CREAT) & ~O_NOFOLLOW, mode);
    if (fd < 0) {
        fuse_reply_err(req, errno);
        return;
    }
    struct fuse_entry_param e;
    // The kernel expects a node along with the open file, so the new name is looked up like any
    // other. If that fails no release will follow, hence the close below.
    const int err = entryOf(parent, name, &e);
    if (err) {
        close(fd);
        fuse_reply_err(req, err);
        return;
    }
    fi->fh = (uint64_t)fd;
    fuse_reply_create(req, &e, fi);
}

static void llRead(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, struct fuse_file_info* fi)
{
    (void)ino;
    // malloc(0) may return null, which would be taken for lack of memory; asking for at least one
    // byte avoids that.
    char* buf = malloc(size ? size : 1);
    if (!buf) {
        fuse_reply_err(req, ENOMEM);
        return;
    }
    // pread takes its own offset, so requests on one handle do not disturb each other. A short
    // count is passed on as it is, and 0 means end of file.
    const ssize_t n = pread((int)fi->fh, buf, size, off);
    if (n < 0)
        fuse_reply_err(req, errno);
    else
        fuse_reply_buf(req, buf, (size_t)n);
    free(buf);
}

static void llWrite(fuse_req_t req, fuse_ino_t ino, const char* buf, size_t size, off_t off, struct fuse_file_info* fi)
{
    (void)ino;
    const ssize_t n = pwrite((int)fi->fh, buf, size, off);
    if (n < 0)
        fuse_reply_err(req, errno);
    else
        fuse_reply_write(req, (size_t)n);
}

static void llFlush(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi)
{
    (void)ino;
    (void)fi;
    // Flush comes with every close of a duplicated descriptor and can come several times for one
    // open. Nothing is buffered here, and fh must stay open until llRelease.
    fuse_reply_err(req, 0);
}

static void llRelease(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi)
{
    (void)ino;
    close((int)fi->fh);
    fuse_reply_err(req, 0);
}

static void llFsync(fuse_req_t req, fuse_ino_t ino, int datasync, struct fuse_file_info* fi)
{
    (void)ino;
    const int rc = datasync ? fdatasync((int)fi->fh) : fsync((int)fi->fh);
    fuse_reply_err(req, rc != 0 ? errno : 0);
}

// State of one open directory between llReaddir calls. entry is read but not yet delivered, or
// null; offset is the position after the last delivered entry. dir owns its descriptor.
struct listing
{
    DIR* dir;
    off_t offset;
    struct dirent* entry;
};

static void llOpendir(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi)
{
    struct listing* l = calloc(1, sizeof *l);
    // The node's O_PATH descriptor cannot be read, so "." is opened anew relative to it. That
    // still reaches the held folder after it was moved.
    const int fd = l ? openat(nodeOf(ino)->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (fd < 0 || !(l->dir = fdopendir(fd))) {
        // Taken before close, which could change errno.
        const int err = l ? errno : ENOMEM;
        // Once fdopendir succeeds the DIR owns the descriptor; it is closed by hand only when that
        // step failed.
        if (fd >= 0)
            close(fd);
        free(l);
        fuse_reply_err(req, err);
        return;
    }
    fi->fh = (uint64_t)(uintptr_t)l;
    fuse_reply_open(req, fi);
}

// Fills one buffer with as many entries as fit and remembers where it stopped. The kernel calls
// again with the offset of the last entry it took, until an empty reply marks the end.
static void llReaddir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)ino;
    struct listing* l = (struct listing*)(uintptr_t)fi->fh;
    char* buf = calloc(1, size);
    if (!buf) {
        fuse_reply_err(req, ENOMEM);
        return;
    }
    // Normally the offset matches and reading just goes on, starting from 0 on both sides. After a
    // rewind or seek the pending entry belongs to the old position and is dropped.
    if (offset != l->offset) {
        seekdir(l->dir, offset);
        l->entry = NULL;
        l->offset = offset;
    }
    size_t used = 0;
    for (;;) {
        if (!l->entry) {
            errno = 0;
            l->entry = readdir(l->dir);
            if (!l->entry)
                break;
        }
        struct stat st;
        memset(&st, 0, sizeof st);
        st.st_ino = l->entry->d_ino;
        // The d_type values are the file type bits of st_mode moved down by 12: DT_DIR is 4, and 4
        // << 12 is octal 040000, S_IFDIR.
        st.st_mode = (mode_t)l->entry->d_type << 12;
        // Position after this entry, which the kernel hands back to continue behind it.
        const off_t next = telldir(l->dir);
        const size_t len = fuse_add_direntry(req, buf + used, size - used, l->entry->d_name, &st, next);
        // fuse_add_direntry returns the size it needs and writes nothing when that exceeds the
        // space. With 4080 of 4096 bytes used, an entry of 32 does not fit in 16; it stays in
        // l->entry and opens the next reply.
        if (len > size - used)
            break;
        used += len;
        l->entry = NULL;
        l->offset = next;
    }
    fuse_reply_buf(req, buf, used);
    free(buf);
}

static void llReleasedir(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi)
{
    (void)ino;
    struct listing* l = (struct listing*)(uintptr_t)fi->fh;
    // Closes the underlying descriptor too.
    closedir(l->dir);
    free(l);
    fuse_reply_err(req, 0);
}

static void llFsyncdir(fuse_req_t req, fuse_ino_t ino, int datasync, struct fuse_file_info* fi)
{
    (void)ino;
    (void)datasync;
    struct listing* l = (struct listing*)(uintptr_t)fi->fh;
    fuse_reply_err(req, fsync(dirfd(l->dir)) != 0 ? errno : 0);
}

static void llStatfs(fuse_req_t req, fuse_ino_t ino)
{
    struct statvfs s;
    if (fstatvfs(nodeOf(ino)->fd, &s) != 0)
        fuse_reply_err(req, errno);
    else
        fuse_reply_statfs(req, &s);
}

static int runInodeBased(struct fuse_args* args, const char* mountpoint)
{
    // The empty list points at itself, so the search in entryOf ends at once. This must be set
    // before the session can deliver a lookup.
    rootNode.next = rootNode.prev = &rootNode;
    // The root node shares backingFd, so nodeOf works for the root like for any other node.
    rootNode.fd = backingFd;
    rootNode.nlookup = 2;
    static const struct fuse_lowlevel_ops ops = {
        .lookup = llLookup,
        .forget = llForget,
        .forget_multi = llForgetMulti,
        .getattr = llGetattr,
        .setattr = llSetattr,
        .readlink = llReadlink,
        .mkdir = llMkdir,
        .symlink = llSymlink,
        .link = llLink,
        .unlink = llUnlink,
        .rmdir = llRmdir,
        .rename = llRename,
        .open = llOpen,
        .create = llCreate,
        .read = llRead,
        .write = llWrite,
        .flush = llFlush,
        .release = llRelease,
        .fsync = llFsync,
        .opendir = llOpendir,
        .readdir = llReaddir,
        .releasedir = llReleasedir,
        .fsyncdir = llFsyncdir,
        .statfs = llStatfs,
    };
    struct fuse_session* se = fuse_session_new(args, &ops, sizeof ops, NULL);
    if (!se)
        return 1;
    int rc = 1;
    // The handlers make SIGINT, SIGTERM or SIGHUP end the loop, so the unmount below still runs.
    // Teardown goes in reverse order of setup.
    if (fuse_set_signal_handlers(se) == 0) {
        if (fuse_session_mount(se, mountpoint) == 0) {
            // The loop returns 0 after an unmount and nonzero on an error or a signal; the latter
            // becomes exit code 1.
            rc = fuse_session_loop(se) != 0;
            fuse_session_unmount(se);
        }
        fuse_remove_signal_handlers(se);
    }
    fuse_session_destroy(se);
    return rc;
}

/* --------------------------------------------------------------------- smb: path based (high level) */

/* The backing name of a path in the mount: relative to the backing folder. */
static const char* rel(const char* path) { return path[1] ? path + 1 : "."; }

static void* hlInit(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
    (void)conn;
    // Without use_ino libfuse would replace the backing inode numbers with its own.
    cfg->use_ino = 1;
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    // Failed lookups are not remembered either, so a file newly made in the backing folder is
    // found at the next look.
    cfg->negative_timeout = 0;
    // Otherwise libfuse would rename a file deleted while open to a hidden name, and that name
    // would show up in the backing folder.
    cfg->hard_remove = 1;
    return NULL;
}

// Ignores an open handle and asks by path, so a replaced file answers with the attributes of its
// successor.
static int hlGetattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    (void)fi;
    return fstatat(backingFd, rel(path), st, AT_SYMLINK_NOFOLLOW) != 0 ? -errno : 0;
}

static int hlReadlink(const char* path, char* buf, size_t size)
{
    // One byte is kept for the closing zero, which readlinkat does not write. A longer target is
    // cut to fit.
    const ssize_t n = readlinkat(backingFd, rel(path), buf, size - 1);
    if (n < 0)
        return -errno;
    buf[n] = 0;
    return 0;
}

static int hlMkdir(const char* path, mode_t mode) { return mkdirat(backingFd, rel(path), mode) != 0 ? -errno : 0; }
static int hlUnlink(const char* path) { return unlinkat(backingFd, rel(path), 0) != 0 ? -errno : 0; }
static int hlRmdir(const char* path) { return unlinkat(backingFd, rel(path), AT_REMOVEDIR) != 0 ? -errno : 0; }

static int hlSymlink(const char* link, const char* path)
{
    return symlinkat(link, backingFd, rel(path)) != 0 ? -errno : 0;
}

static int hlRename(const char* from, const char* to, unsigned int flags)
{
    return renameFlags(backingFd, rel(from), backingFd, rel(to), flags) != 0 ? -errno : 0;
}

static int hlLink(const char* from, const char* to)
{
    // Flag 0 links a symbolic link itself, not its target.
    return linkat(backingFd, rel(from), backingFd, rel(to), 0) != 0 ? -errno : 0;
}

static int hlChmod(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    // With an open handle the change goes to the opened file, even if the path names another one
    // by now.
    if (fi)
        return fchmod((int)fi->fh, mode) != 0 ? -errno : 0;
    return fchmodat(backingFd, rel(path), mode, 0) != 0 ? -errno : 0;
}

static int hlChown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi)
{
    (void)fi;
    return fchownat(backingFd, rel(path), uid, gid, AT_SYMLINK_NOFOLLOW) != 0 ? -errno : 0;
}

static int hlTruncate(const char* path, off_t size, struct fuse_file_info* fi)
{
    if (fi)
        return ftruncate((int)fi->fh, size) != 0 ? -errno : 0;
    // There is no truncate call relative to a folder descriptor, so the file is opened for writing
    // for a moment.
    const int fd = openat(backingFd, rel(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    // The result is fixed before close, which could change errno.
    const int rc = ftruncate(fd, size) != 0 ? -errno : 0;
    close(fd);
    return rc;
}

static int hlUtimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi)
{
    if (fi)
        return futimens((int)fi->fh, tv) != 0 ? -errno : 0;
    return utimensat(backingFd, rel(path), tv, AT_SYMLINK_NOFOLLOW) != 0 ? -errno : 0;
}

static int hlOpen(const char* path, struct fuse_file_info* fi)
{
    // Resolves the path once; reads and writes then use this descriptor and stay with the opened
    // file until hlRelease.
    const int fd = openat(backingFd, rel(path), (fi->flags & ~O_NOFOLLOW) | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int hlCreate(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    const int fd = openat(backingFd, rel(path), ((fi->flags | O_CREAT) & ~O_NOFOLLOW) | O_CLOEXEC, mode);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int hlRead(const char* path, char* buf, size_t size, off_t off, struct fuse_file_info* fi)
{
    (void)path;
    const ssize_t n = pread((int)fi->fh, buf, size, off);
    return n < 0 ? -errno : (int)n;
}

static int hlWrite(const char* path, const char* buf, size_t size, off_t off, struct fuse_file_info* fi)
{
    (void)path;
    const ssize_t n = pwrite((int)fi->fh, buf, size, off);
    return n < 0 ? -errno : (int)n;
}

static int hlStatfs(const char* path, struct statvfs* s)
{
    // O_PATH is enough for fstatvfs and needs no read permission on the file.
    const int fd = openat(backingFd, rel(path), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    const int rc = fstatvfs(fd, s) != 0 ? -errno : 0;
    close(fd);
    return rc;
}

static int hlRelease(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int hlFsync(const char* path, int datasync, struct fuse_file_info* fi)
{
    (void)path;
    return (datasync ? fdatasync((int)fi->fh) : fsync((int)fi->fh)) != 0 ? -errno : 0;
}

/* A listing is read afresh by path: what the path names now. */
static int hlReaddir(const char* path, void* buf, fuse_fill_dir_t fill, off_t off, struct fuse_file_info* fi,
                     enum fuse_readdir_flags flags)
{
    (void)off;
    (void)fi;
    (void)flags;
    const int fd = openat(backingFd, rel(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    // On success the DIR takes over fd, and closedir below closes both.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        const int err = errno;
        close(fd);
        return -err;
    }
    struct dirent* de;
    while ((de = readdir(dir))) {
        struct stat st;
        memset(&st, 0, sizeof st);
        st.st_ino = de->d_ino;
        st.st_mode = (mode_t)de->d_type << 12;
        // Offset 0 tells libfuse to collect the whole listing in this one call and serve the parts
        // itself. A nonzero result means it can take no more.
        if (fill(buf, de->d_name, &st, 0, 0))
            break;
    }
    closedir(dir);
    return 0;
}

static int hlFsyncdir(const char* path, int datasync, struct fuse_file_info* fi)
{
    (void)datasync;
    (void)fi;
    // No handle is kept for an open directory in this mode, so the folder is opened by path for
    // the sync.
    const int fd = openat(backingFd, rel(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    const int rc = fsync(fd) != 0 ? -errno : 0;
    close(fd);
    return rc;
}

static int runPathBased(struct fuse_args* args, const char* mountpoint)
{
    static const struct fuse_operations ops = {
        .init = hlInit,
        .getattr = hlGetattr,
        .readlink = hlReadlink,
        .mkdir = hlMkdir,
        .unlink = hlUnlink,
        .rmdir = hlRmdir,
        .symlink = hlSymlink,
        .rename = hlRename,
        .link = hlLink,
        .chmod = hlChmod,
        .chown = hlChown,
        .truncate = hlTruncate,
        .utimens = hlUtimens,
        .open = hlOpen,
        .create = hlCreate,
        .read = hlRead,
        .write = hlWrite,
        .statfs = hlStatfs,
        .release = hlRelease,
        .fsync = hlFsync,
        .readdir = hlReaddir,
        .fsyncdir = hlFsyncdir,
    };
    struct fuse* f = fuse_new(args, &ops, sizeof ops, NULL);
    if (!f)
        return 1;
    int rc = 1;
    // Here the mount comes first and the signal handlers second; the undoing below mirrors that,
    // and a failed handler setup still unmounts.
    if (fuse_mount(f, mountpoint) == 0) {
        if (fuse_set_signal_handlers(fuse_get_session(f)) == 0) {
            rc = fuse_loop(f) != 0;
            fuse_remove_signal_handlers(fuse_get_session(f));
        }
        fuse_unmount(f);
    }
    fuse_destroy(f);
    return rc;
}

int main(int argc, char* argv[])
{
    if (argc != 4 || (strcmp(argv[1], "nfs") != 0 && strcmp(argv[1], "smb") != 0)) {
        fprintf(stderr, "usage: %s nfs|smb BACKING MOUNTPOINT\n", argv[0]);
        return 2;
    }
    // O_PATH suffices as the base for the relative calls of both modes. The descriptor keeps
    // pointing at this folder even if it is renamed while mounted.
    backingFd = open(argv[2], O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (backingFd < 0) {
        perror(argv[2]);
        return 1;
    }
    char* fuseArgv[] = {argv[0], "-o", "fsname=fusepass", NULL};
    // The count is 3: the program name, "-o" and its value, without the closing NULL. The mount
    // point is handed to the mount call separately.
    struct fuse_args args = FUSE_ARGS_INIT(3, fuseArgv);
    const int rc = strcmp(argv[1], "nfs") == 0 ? runInodeBased(&args, argv[3]) : runPathBased(&args, argv[3]);
    // libfuse copies the arguments it adds to; they are ours to free.
    fuse_opt_free_args(&args);
    return rc;
}
