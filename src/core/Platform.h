#pragma once
// The operating system as the core uses it. Everything that differs between
// systems sits behind these functions, with one implementation per system
// (platform/linux, which uses calls only Linux has, and platform/win32); the
// rest of the core is portable. The faces and bytecarve-cli reach the system
// through this header alone.
//
// Paths are UTF-8 everywhere in the program. The Windows implementation turns
// them into UTF-16 only where it calls the system, so names in any script
// work on both systems.
//
// Nothing here throws on a failure of the system: each operation reports it
// (a false, an empty handle, an outcome) together with the system's code, and
// the core decides what the user is told.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bytecarve::platform {

// A descriptor on POSIX, a HANDLE on Windows.
using NativeHandle = std::intptr_t;

// The system's code for a failure (errno, or GetLastError on Windows).
struct SystemError {
    int code = 0;

    // The code of the calling thread's last failure.
    static SystemError Last();
    // The system's own description of the code, in UTF-8, on one line.
    std::string Text() const;
    // Makes the code the calling thread's last failure again.
    void MakeLast() const;
};

// An open file, device, pipe or console. Closes what it owns when destroyed
// or given another (a close whose failure nothing could report: POSIX makes
// it outside the system-call table); a borrowed handle (standard output) is
// left open.
class File {
public:
    File() = default;
    static File Own(NativeHandle handle);
    static File Borrow(NativeHandle handle);
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool IsOpen() const;
    NativeHandle Native() const { return handle_; }
    // Closes now; false when the system reports that written data may have
    // been lost. Closing a borrowed or closed file only forgets it.
    bool Close();
    // Hands the handle over: the file forgets it and closes nothing.
    NativeHandle Release();

private:
    File(NativeHandle handle, bool owned) : handle_(handle), owned_(owned) {}

    // Closes what it owns, as the destructor does, and forgets the handle.
    void Drop() noexcept;

    NativeHandle handle_ = Invalid();
    bool owned_ = false;

    static NativeHandle Invalid();
};

// ---- Sources --------------------------------------------------------------

// An offset in a file, as its own type so that it cannot change places with
// a byte count: reads take (file, data, size, At(offset)), as pread does.
struct At {
    explicit constexpr At(std::uint64_t offset) : offset(offset) {}
    std::uint64_t offset;
};

// How a source is read, learned once when it is opened.
struct SourceShape {
    // True for a regular file (an empty one too) and for a disk device:
    // their bytes can be read at any offset. False for pipes, FIFOs,
    // terminals, character devices and the files of /proc and /sys, whose
    // stated length is not their content: those are read in order.
    bool sized = false;
    std::uint64_t base = 0; // offset of the source's first byte: where the file stood
    std::uint64_t size = 0; // bytes from base to the end, when sized
    // The length the system states from base to the end, true or not: size
    // for a sized source, what a file of /proc or /sys claims (0, 4096), 0
    // for what states none (a pipe, a terminal, a character device);
    // nullopt when a file of /proc or /sys will not state one.
    std::optional<std::uint64_t> stated = 0;
};

// What stopped a source from being had.
enum class SourceFailure {
    None,
    Open,    // it could not be opened
    Examine, // it opened but could not be examined, or is a folder
    Length,  // a file or disk that would not tell its length or position
};

// A source opened for reading and examined: the one description of a
// source, for the window's load and the command line's copy alike.
struct Source {
    File file; // open when failure is None
    SourceShape shape;
    SourceFailure failure = SourceFailure::None;
    // The system's reason when failure is not None, or when shape.stated is
    // nullopt.
    SystemError error;
};

// What a source is opened for, which decides how it is opened.
enum class SourceUse {
    // Loaded whole at once (the window): a FIFO without a writer opens at
    // once and reads as empty instead of leaving the program waiting.
    LoadWhole,
    // Read in one pass (bytecarve-cli): a FIFO waits for its writer.
    ReadThrough,
};

// Opens path for reading only and examines it: never creates it, refuses a
// folder. Other programs may read the file while it is open but not change
// it (on Windows: shares reading only; a raw disk or volume, which Windows
// opens only sharing writes, is opened so, and read in whole sectors).
Source OpenSource(const std::string& path, SourceUse use);

// Examines a file the process already has open (standard input, one of its
// own streams), which it keeps. A file already moved past its start
// (standard input redirected from a file someone has read from) counts from
// where it stands.
Source ExamineSource(File file);

// Asks for a larger buffer in the pipe a source read in order comes
// through (POSIX: up to the 1 MiB an unprivileged process may set), so that
// a stream is read in larger pieces with fewer switches between the writer
// and us. Nothing happens for any other file, or where it cannot be done.
void WidenPipe(const File& file);

// Reads [offset, offset + size) into data; false when the file ends early or
// a read fails. Several threads may read disjoint ranges of one file at once.
bool ReadAt(const File& file, void* data, std::int64_t size, At where);

// Reads up to size bytes from the current position: the count read, 0 at
// the end, -1 on failure.
std::int64_t ReadSome(const File& file, void* data, std::int64_t size);

// The same at an offset, leaving the position alone.
std::int64_t ReadSomeAt(const File& file, void* data, std::int64_t size, At where);

// Copies up to size bytes of in, from an offset, to out's position inside
// the system, without passing them through this process: the count copied
// (fewer than size where the system stops early), 0 where in ends at from
// or the system will not say (a few file systems answer 0 for content they
// have), or -1 with SystemError::Last() set. A call that fails copies
// nothing: the bytes from from on are still to be copied, and out's
// position is where it was. Linux refuses, before it copies anything, a
// pair it cannot copy between: ENOSYS (a kernel without the call), EXDEV
// (another file system, before Linux 5.3 and between some file systems
// since), EINVAL and EOPNOTSUPP (a file system, stacked or networked, that
// cannot; not a regular file at either end), EBADF (out opened for
// appending), ETXTBSY (an active swap file) and EPERM (a sandbox's
// system-call filter); Windows copies nothing here (0). A failure while
// reading or writing (EIO, ENOSPC, EFBIG) does not say which end failed.
std::int64_t CopyInSystem(const File& in, const File& out, std::uint64_t size, At from);

// Where a copy splices the bytes it skips (SpliceFromPipe), opened once for
// the whole skip: POSIX's /dev/null; not open where it cannot be opened or
// the system cannot splice (Windows), where the bytes are read and dropped.
File OpenDiscardSink();

// Moves up to size bytes from in's position (a pipe) to out's position (a
// file, or the discard sink), inside the system, without passing them
// through this process: the count moved, 0 at the end of in, -1 when the
// system cannot move these bytes so (in is no pipe, out refuses it, another
// system) or a read or write fails; either way nothing moved in that call
// and a buffer takes over.
std::int64_t SpliceFromPipe(const File& in, const File& out, std::uint64_t size);

// Whether copying from offset from of in to out's position inside the
// system (CopyInSystem) is expected to be quicker than through a buffer.
// Linux: yes where the two offsets lie alike within a memory page, and on
// network file systems (a copy on the server); no otherwise, where the
// kernel's page-by-page copy costs more than large reads and writes.
bool CopyInSystemPays(const File& in, At from, const File& out);

// The memory page size (the copy's buffers are aligned to it).
std::size_t PageSize();

// Where the next bytes of data of a file lie, at or after an offset.
struct DataExtent {
    // False when the system cannot tell (no such call, not a regular file):
    // take everything from the offset on as data.
    bool known = false;
    // The data runs from start to end; before start lies a hole, which reads
    // as zeros. Past the last data, start and end are the file's length.
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};
// Leaves the file's position as it was.
DataExtent NextData(const File& file, At from);

// Moves out's position count bytes on without writing, and ends out at its
// position: a file extended so holds a hole there. Only for the save's new
// private file (WriteTarget::NewPrivateFile). False on failure, with
// SystemError::Last() set.
bool SkipAhead(const File& out, std::uint64_t count);
bool EndHere(const File& out);

enum class PathKind { Missing, RegularFile, Folder, Other };

// What path names, following links; Missing also when it cannot be learned.
// A file "exists" for opening when it is a RegularFile or Other.
PathKind KindOf(const std::string& path);

// ---- Writing ----------------------------------------------------------------

// Writes all size bytes (POSIX: at most 1 MiB per call), going on after
// short writes and interruptions; false when a write fails
// (SystemError::Last() tells why: EIO, "Input/output error", for a write
// that took nothing and gave no reason).
bool WriteAll(const File& file, const void* data, std::size_t size);

// The process's standard input and output, borrowed, for binary data:
// nothing is translated on the way (no newline conversion on Windows).
File StandardInput();
File StandardOutput();

// The file a name stands for when it names one of this process's own open
// streams (POSIX: /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N, or a link to one of those), borrowed. Such a name must be
// used through the open stream: opened or replaced by name, it would reach
// whatever the stream points at and lose what is there. Not open for any
// other name.
File ProcessStreamNamed(const std::string& name);

// What a content writer writes into. The save, which opened the file, tells
// the writer; nothing is guessed from the file itself.
enum class WriteTarget {
    // The save's new private file: a regular file that no other program can
    // reach until it takes the destination's place (Linux: it has no name
    // yet; Windows: opened sharing nothing), holding nothing, at position 0,
    // open for reading as well as writing. The writer may leave holes in it
    // (SkipAhead, EndHere) and read back what it wrote.
    NewPrivateFile,
    // Anything else: an existing entry written in place (a device, a FIFO, a
    // file that cannot be replaced), one of this process's streams, or a new
    // file that others can open by its name (where the file system has no
    // unnamed files). It may be read by others while it is written, may not
    // be seekable or readable: every byte is written, in order from its
    // position, and nothing is read back.
    Shared,
};

// Writes a destination's whole content to the open file, which is a target
// of that kind; false when a write fails, with SystemError::Last() set.
using ContentWriter = std::function<bool(const File& file, WriteTarget target)>;

// How a save ended; SafeReplace says what each outcome leaves.
enum class SaveOutcome {
    Saved,
    CannotCreate, // refused or not opened before anything was changed
    WriteFailed,  // failed part way
};

// What the save found at the destination's name, before it wrote anything.
enum class DestinationFound {
    Unknown, // the save stopped before it could tell
    Missing, // no such name: a new file
    File,    // a regular file
    Folder,
    Other, // a device, a FIFO, one of this process's own streams
};

// What the save did to the destination, whether or not it succeeded.
enum class DestinationChange {
    None,           // nothing: no file created, an existing one as it was
    Created,        // a new file holds the whole content
    Replaced,       // the whole content took an existing file's place
    WrittenInPlace, // written into the existing file itself, from its start
    // Windows: a replace that failed half way, leaving the old file gone and
    // the new content under the temporary name beside it (a rare failure of
    // the system's replace call).
    Removed,
};

// The ownership rule: what a save refuses because another user could steer
// it, stated once; POSIX systems apply it in the one walk of a
// destination's path (FindDestination, and the save's own final walk),
// before a step is recognised as one of this process's streams or a device.
// "Another user" is a user other than root and the caller (its effective
// user); a folder "others may write" is writable by its group or by all.
//
// | row | what the save meets                              | verdict            | ForeignEntry |
// |-----|--------------------------------------------------|--------------------|--------------|
// | a   | another user's link, to an entry they do not own | refused            | Crossing     |
// | b   | another user's link to /proc/self/fd/N,          | refused (row a:    | Crossing     |
// |     | /dev/fd/N, /dev/stdout (the caller's streams)    | not theirs)        |              |
// | b'  | the caller's own links, names typed by the user  | followed           |              |
// | c   | writing in place (a FIFO, a device, a file in a  | refused when the   | InPlace      |
// |     | folder that takes no new name) into an entry of  | entry may have     |              |
// |     | another user than the caller, root and the       | been planted       |              |
// |     | folder's owner; or into any entry not the        |                    |              |
// |     | caller's in a folder others may write that is    |                    |              |
// |     | not sticky (anyone may rename entries there)     |                    |              |
// | d   | a regular file replaced by a rename, in a folder | allowed, whoever   |              |
// |     | the caller may write                             | owns the old file  |              |
// | d'  | ...in a sticky folder others may write, a file   | refused (the       | File         |
// |     | of neither the caller nor the folder's owner     | kernel's           |              |
// |     |                                                  | protected_regular) |              |
// | e   | a link to a new name: what it leads to is the    | as row a           | Crossing     |
// |     | folder that would hold the new file              |                    |              |
// | f   | in a sticky folder others may write, a link or a | refused (the       | SymbolicLink,|
// |     | FIFO of neither the caller nor the folder's      | kernel's protected_| Fifo         |
// |     | owner, also on the way to the destination        | symlinks, _fifos)  |              |
//
// Rows a, c and f are what another user can plant: their link, their entry
// written into. A rename over a regular file cannot be steered by the old
// file's owner (row d): the name gets a new file, which keeps the old one's
// mode, group and, where the caller is root, owner, as cp into the existing
// file would leave them (install and rsync, which make a new file, leave the
// caller's instead). Folders on the way are no step of their own: a new
// name in another user's folder is allowed, as it is for cp.
enum class ForeignEntry { None, SymbolicLink, Fifo, File, Crossing, InPlace };

struct SaveResult {
    SaveOutcome outcome = SaveOutcome::Saved;
    DestinationFound found = DestinationFound::Unknown;
    DestinationChange change = DestinationChange::None;
    ForeignEntry foreign = ForeignEntry::None; // why it was refused, if for that
    // The destination is no longer the entry that was found for it
    // (SafeReplace of a Destination): refused, nothing changed.
    bool changedSinceFound = false;
    SystemError error; // the system's reason when not saved
};

// What tells one file from another: the device and inode on POSIX, the
// volume serial number and file index on Windows.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
    auto operator<=>(const FileIdentity&) const = default;
};

// The identity of an open file; nullopt when the system will not tell.
std::optional<FileIdentity> IdentityOf(const File& file);

// How a save writes its destination, decided from what the walk found.
enum class SaveRoute {
    Refused,   // the verdict says why
    NewFile,   // a new name: a new file takes it once complete
    Replace,   // an existing regular file: a new file is renamed over it
    InPlace,   // an existing regular file in a folder that takes no new name
               // (POSIX: a read-only folder, a sticky folder of someone else):
               // emptied and written from its start
    Stream,    // a device, a FIFO, the console: written where it is
    OwnStream, // one of this process's open streams (POSIX: /dev/fd/3, "-"):
               // written through its descriptor, after what it holds
};

// A save's destination, found by one walk of its path and judged, without
// writing or creating anything; plain values, no open handle, so that a
// run may hold thousands. Every consumer works from this one finding: the
// plan's checks (the source never a destination, one destination per
// manifest, a dry run's answer), and the save, whose own final walk must
// find the same entry.
struct Destination {
    std::string path; // as given
    DestinationFound found = DestinationFound::Unknown;
    SaveRoute route = SaveRoute::Refused;
    // The entry the path leads to (after its links), and the folder that
    // holds it (or would hold a new file); nullopt where unknown.
    std::optional<FileIdentity> entry;
    std::optional<FileIdentity> folder;
    std::string name; // the last name, inside that folder
    // OwnStream: the stream, borrowed (a descriptor number on POSIX, a
    // HANDLE on Windows).
    NativeHandle stream = -1;
    // A raw disk or volume (Windows) takes only content of whole sectors of
    // this many bytes, written from its start; 0 for any other destination.
    std::uint32_t sectorSize = 0;
    // Saved when a save may go ahead; else CannotCreate with found, foreign
    // and the system's reason, as the save itself would report them.
    SaveResult verdict;

    bool Refused() const { return verdict.outcome != SaveOutcome::Saved; }
    // Written where it is, as a stream of bytes: may be named by several
    // blocks, cannot be read back.
    bool IsStream() const { return route == SaveRoute::Stream || route == SaveRoute::OwnStream; }
};

// Finds and judges what path leads to (see Destination and the ownership
// rule above): a missing folder, a folder in which no file may be created,
// an existing entry that may not be written or replaced, a folder, what
// another user could steer, a closed stream. Nothing is written; Windows
// may create and at once delete a file in the folder to learn whether one
// can be created there. Never throws but std::bad_alloc.
Destination FindDestination(const std::string& path);

// Whether the destination takes content of size bytes: Saved, or
// CannotCreate with the reason (a raw disk or volume, which takes only
// whole sectors, and content that is not).
SaveResult RefusalOfContent(const Destination& destination, std::uint64_t size);

// This process's standard output as a destination ("-").
Destination StandardOutputDestination();

// For a dry run, which writes nothing: asks a destination written in place
// as a stream (a FIFO, a device) the one question a save asks it before
// writing, by opening it for writing without blocking and closing it at
// once: a FIFO with no reader is refused as the save would refuse it (ENXIO,
// "No such device or address"). A reader waiting on the FIFO sees the stream
// end. Any other destination comes back as it is.
Destination ProbedForDryRun(Destination destination);

// Reads back what a save wrote, once it is in place: the new file, open for
// reading from its start. False when the read-back failed, with
// SystemError::Last() set.
using ContentReader = std::function<bool(const File& file)>;

// The save contract, the one statement of it (FileSystem.h's
// WriteFileReplacing keeps it and turns the outcome into an exception).
// Writes the content that writeContent produces to the destination so that
// a failure never costs the old content, and says what it found and did
// there:
// - a new name, or a regular file that may be replaced (row d above), is
//   written to a temporary file in the same folder and put in place only
//   once complete (flushed to disk first when it replaces an existing file,
//   the folder flushed after); the temporary file goes away on any failure,
//   and on Windows also when the process dies while writing.
//   writeContent is told it writes into the save's new private file
//   (WriteTarget::NewPrivateFile), except where the file system has no
//   unnamed files and the temporary file has a name from the start (POSIX):
//   there, as everywhere else below, it is told Shared. An existing file
//   keeps its permissions (POSIX: mode and group, and owner where the
//   caller is root; Windows: attributes and security); a symbolic link
//   keeps pointing at its target, which is replaced;
// - written in place instead, from its start, and never renamed over: an
//   existing file that is not regular (a device, a FIFO, the console, the
//   null device; Windows: a named stream), and on POSIX a regular file the
//   caller may write in a folder where no file may be put in its place (a
//   read-only folder, a sticky folder of someone else). There alone a
//   failed write costs the old content;
// - POSIX: a name for one of this process's own streams (/dev/fd/3) is
//   written through that stream, after what it holds;
// - POSIX: what the ownership rule refuses is refused (CannotCreate,
//   EACCES, foreign telling which row), even as root and whatever the
//   system's own protection settings; every link on the way is held to it.
// Outcomes:
// - CannotCreate, with nothing changed (but for Windows' rare half-done
//   replace, which change tells as Removed): the destination cannot be
//   created or opened for writing, is refused as above or may not be
//   replaced (a folder, a file the caller may not write, a file another
//   program holds), cannot be learned about (its folder or entry cannot be
//   opened or examined, a link cannot be read, a loop or more than 40
//   links), the new file would not keep the old one's permissions (and its
//   owner, where the caller is root), or the complete new file cannot take
//   the destination's name;
// - WriteFailed: the write failed part way (the old content is kept and no
//   temporary file is left, except where written in place), the
//   replacement is in place and complete but could not be made durable
//   (POSIX: the folder could not be flushed; change says Replaced), or
//   readBack, called once the new file is in place (never for streams),
//   returned false (change says Replaced or Created).
// A raw disk or volume (Windows), which moves data only in whole sectors,
// takes content of whole sectors, written from its start; what it takes is
// written in whole sectors whatever pieces writeContent hands WriteAll
// (content longer than the device fails at its end, as on a full disk).
// Other systems' devices take any length.
// Called with a Destination, the save walks the path once more, as it must
// to hold the folder it writes in, and refuses (changedSinceFound) when
// that walk no longer finds the same entry, or the same folder for a new
// name; the content's size was judged with the destination
// (RefusalOfContent). Called with a path, that one walk is all, and size,
// when given, is the content's length, refused as RefusalOfContent says.
SaveResult SafeReplace(const Destination& planned, const ContentWriter& writeContent,
                       const ContentReader& readBack = {});
SaveResult SafeReplace(const std::string& path, const ContentWriter& writeContent,
                       std::optional<std::uint64_t> size = std::nullopt);

// ---- Memory -----------------------------------------------------------------

// A block of memory taken straight from the system, zero-filled.
struct Pages {
    std::uint8_t* data = nullptr;
    std::size_t reserved = 0; // what ReleasePages hands back
};

// Memory for size bytes; data is null when the system refuses. Blocks of
// 2 MiB or more use large pages where the system offers them cheaply (POSIX:
// aligned and advised for transparent huge pages; Windows: large pages only
// where the process holds the privilege to lock memory).
Pages AllocatePages(std::size_t size);
void ReleasePages(const Pages& pages) noexcept;
// Hands the memory of [data, data + length), whole pages inside a block
// from AllocatePages, back to the system while keeping the addresses: the
// block stays usable, and those pages are given afresh when touched again.
void DiscardPages(std::uint8_t* data, std::size_t length) noexcept;

// True when size bytes of address space can be had right now: they are
// reserved, without memory behind them, and handed straight back.
bool HasAddressSpace(std::size_t size) noexcept;

// ---- Process ----------------------------------------------------------------

// Once at the start of main, before anything else, in every program of the
// project. POSIX: writes that the kernel would otherwise answer with a
// killing signal fail with an error code instead, which the save reports as
// a write error while the program goes on (past the file size limit: EFBIG
// instead of SIGXFSZ; into a pipe or FIFO whose reader has gone: EPIPE
// instead of SIGPIPE); and SIGINT, SIGTERM and SIGHUP during a save remove
// its named temporary file before the process ends with the signal's usual
// status (signals the process ignores stay ignored). Windows: a drive
// without a medium fails like a missing file instead of asking for a disk.
void SetUpProcess();

// The command-line arguments after the program's name, in UTF-8 (on Windows
// taken from the system's UTF-16 command line, so non-ASCII names survive).
std::vector<std::string> Arguments(int argc, char** argv);

// Writes a line of text (UTF-8) to standard error, readable on a console.
void PrintError(const std::string& text);

// Writes text (UTF-8) to standard output, the one way the program's lines
// reach it: a Windows console is written UTF-16, whatever its code page, as
// standard error is; a file or a pipe gets the bytes as they are, lines
// ended by LF alone, on every system. False when it cannot be written, with
// SystemError::Last() set.
bool PrintOutput(const std::string& text);

// True when standard error is a terminal (a console on Windows), where a
// line may be rewritten in place; false for a file or a pipe.
bool StandardErrorIsTerminal();

#ifdef _WIN32
// ---- Text (Windows) -----------------------------------------------------------

// UTF-8 and the UTF-16 of the Windows API, both ways: the one converter of
// the program, for the platform layer and the Windows window alike. Invalid
// UTF-8 gives false (and ERROR_NO_UNICODE_TRANSLATION) with wide empty;
// unpaired UTF-16 surrogates become U+FFFD.
bool ToWide(const std::string& utf8, std::wstring& wide);
std::string ToUtf8(const std::wstring& wide);
#endif

} // namespace bytecarve::platform
