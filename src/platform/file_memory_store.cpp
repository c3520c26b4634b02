#include "platform/file_memory_store.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "engine/memory_file.h"
#include "platform/path_text.h"

namespace krv {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kShortestSuffix = 6;

fs::path folderOf(const fs::path& target) {
  return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

std::string temporaryPrefix(const fs::path& target) {
  return "." + pathText(target.filename()) + ".tmp-";
}

// The part after the prefix when `name` is one of the program's own
// temporaries of `target` (six or more letters or digits), else empty.
std::string_view ownSuffix(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size() + kShortestSuffix || !name.starts_with(prefix)) return {};
  const std::string_view suffix = name.substr(prefix.size());
  for (const char c : suffix) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) return {};
  }
  return suffix;
}

std::optional<std::uint64_t> sequenceOf(std::string_view suffix) {
  if (suffix.empty() || suffix.size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : suffix) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// Every regular file of the program's own form beside `target`, by name.
std::vector<fs::path> ownTemporaries(const fs::path& target) {
  const std::string prefix = temporaryPrefix(target);
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folderOf(target), ec)) {
    const std::string name = pathText(entry.path().filename());
    if (ownSuffix(name, prefix).empty()) continue;
    std::error_code typeError;
    if (entry.symlink_status(typeError).type() == fs::file_type::regular) {
      found.push_back(entry.path());
    }
  }
  return found;
}

bool holdsAWholeMemory(const fs::path& file) {
  try {
    const auto text = file_steps::readFile(file, pathText(file.filename()), kMaxMemoryFileBytes);
    if (!text) return false;
    FiscalMemory scratch;
    parseFiscalMemory(*text, "", scratch);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::optional<NotAFile> notAFile(const fs::path& path) {
  std::error_code ec;
  switch (fs::symlink_status(path, ec).type()) {
    case fs::file_type::not_found:
    case fs::file_type::none:
    case fs::file_type::regular:
      return std::nullopt;
    case fs::file_type::directory:
      return NotAFile::folder;
    case fs::file_type::symlink:
      return NotAFile::symbolicLink;
    case fs::file_type::fifo:
      return NotAFile::namedPipe;
    case fs::file_type::socket:
      return NotAFile::socket;
    case fs::file_type::character:
      return NotAFile::characterDevice;
    case fs::file_type::block:
      return NotAFile::blockDevice;
    default:
      break;
  }
  // A name the system cannot even say what it is: nothing to read.
  return ec ? std::nullopt : std::optional(NotAFile::other);
}

// Makes what record() wrote durable, on a thread of its own, so that a save
// before a reply never waits for a disk: each round takes the temporary
// record() wrote into (the saves that come meanwhile go to the next one),
// cuts it to its text, flushes it, renames it over the file and flushes the
// folder. A burst of saves costs the printer's thread one new file a round,
// however many saves the round takes.
struct FileMemoryStore::Flusher {
  static constexpr std::chrono::milliseconds kPause{100};
  std::mutex mutex;
  std::condition_variable changed;
  // What record() writes into, its sequence, and the text it last wrote.
  file_steps::Handle current = file_steps::kNoHandle;
  std::uint64_t currentSequence = 0;
  std::string latest;
  std::size_t longest = 0;  // the longest write into `current`
  bool dirty = false;       // `current` holds a save not yet in the file's place
  bool busy = false;
  bool stopping = false;
  int waiting = 0;                 // flush() calls waiting for the rounds
  std::optional<Failure> failure;  // of the last round, until one succeeds
  std::thread thread;

  void run(FileMemoryStore& store) {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return stopping || dirty; });
      if (!dirty) break;
      const file_steps::Handle taken = std::exchange(current, file_steps::kNoHandle);
      const std::uint64_t sequence = currentSequence;
      const std::string text = std::exchange(latest, {});
      dirty = false;
      busy = true;
      lock.unlock();
      std::optional<Failure> why = store.putInPlace(taken, sequence, text);
      lock.lock();
      busy = false;
      failure = std::move(why);
      changed.notify_all();
      // A pause between rounds, unless someone waits: a burst of saves
      // then costs a few flushes a second, not one a save, and the
      // printer's thread a new file a round. What waits is safe from a
      // kill already.
      changed.wait_for(lock, kPause, [this] { return stopping || waiting > 0; });
    }
  }
};

FileMemoryStore::FileMemoryStore(fs::path file) : file_(std::move(file)) {}

FileMemoryStore::~FileMemoryStore() {
  if (!flusher_) return;
  {
    std::lock_guard lock(flusher_->mutex);
    flusher_->stopping = true;
  }
  flusher_->changed.notify_all();
  flusher_->thread.join();
}

fs::path FileMemoryStore::temporary(std::uint64_t sequence) const {
  std::string digits = std::to_string(sequence);
  if (digits.size() < kShortestSuffix) digits.insert(0, kShortestSuffix - digits.size(), '0');
  return folderOf(file_) / pathFromText(temporaryPrefix(file_) + digits);
}

std::optional<std::uint64_t> FileMemoryStore::interruptedSave() const {
  std::vector<std::uint64_t> saves;
  const std::string prefix = temporaryPrefix(file_);
  for (const fs::path& t : ownTemporaries(file_)) {
    if (const auto n = sequenceOf(ownSuffix(pathText(t.filename()), prefix))) saves.push_back(*n);
  }
  std::sort(saves.rbegin(), saves.rend());
  std::error_code ec;
  const auto fileTime = fs::last_write_time(file_, ec);
  const bool fileThere = !ec;
  for (const std::uint64_t n : saves) {
    // One a kill stopped before its first write: the save before it is the
    // newest.
    if (!holdsAWholeMemory(temporary(n))) continue;
    // One older than the file is no save of the file's: someone put
    // another file in its place since.
    std::error_code timeError;
    const auto t = fs::last_write_time(temporary(n), timeError);
    if (fileThere && (timeError || t < fileTime)) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

std::optional<std::string> FileMemoryStore::read() {
  if (const auto kind = notAFile(file_)) throw MemoryRefused(pathText(file_), *kind);
  // A simulator that runs on the folder may put the temporary in the
  // file's place between the look and the read: then the file holds it.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto n = interruptedSave();
    if (!n) break;
    if (auto text = file_steps::readFile(temporary(*n), name(), kMaxMemoryFileBytes)) return text;
  }
  return file_steps::readFile(file_, name(), kMaxMemoryFileBytes);
}

void FileMemoryStore::recover() {
  std::optional<std::string> interrupted;
  if (const auto newest = interruptedSave()) {
    interrupted = file_steps::readFile(temporary(*newest), name(), kMaxMemoryFileBytes);
  }
  if (interrupted) {
    // Written as every save writes the file, without what record() pads it
    // with.
    FiscalMemory m;
    parseFiscalMemory(*interrupted, name(), m);
    if (std::optional<Failure> why = replaceFileAtomically(file_, serializeFiscalMemory(m))) {
      throw FailureError(std::move(*why));
    }
  }
  for (const fs::path& t : ownTemporaries(file_)) {
    std::error_code ec;
    fs::remove(t, ec);
  }
}

// One round of the flusher: the temporary `handle` (sequence `sequence`),
// which holds `text` and the padding record() gave it, is cut to the text,
// flushed and renamed over the file. Returns why it failed, if it did; a failed
// one is removed, so that a restart never takes it over a later file.
std::optional<Failure> FileMemoryStore::putInPlace(file_steps::Handle handle,
                                                   std::uint64_t sequence,
                                                   const std::string& text) {
  const fs::path temporaryFile = temporary(sequence);
  std::optional<Failure> why = file_steps::finish(handle, text.size(), file_);
  // A read-only file is the user's way of freezing it, and what is no file
  // is never replaced, whatever the system would let a rename do.
  if (!why) {
    if (const auto kind = notAFile(file_)) {
      why = Failure::refusing(pathText(file_), *kind);
    }
  }
  if (!why) why = readOnlyReason(file_);
  if (!why) why = file_steps::renameOver(temporaryFile, file_);
  if (why) {
    std::error_code ec;
    fs::remove(temporaryFile, ec);
    if (onFlushFailed) onFlushFailed(*why);
  }
  return why;
}

void FileMemoryStore::record(std::string_view text) {
  if (!flusher_) {
    flusher_ = std::make_unique<Flusher>();
    // After what an earlier run left, so a restart takes these saves over it.
    next_ = 1;
    const std::string prefix = temporaryPrefix(file_);
    for (const fs::path& t : ownTemporaries(file_)) {
      if (const auto n = sequenceOf(ownSuffix(pathText(t.filename()), prefix))) {
        next_ = std::max(next_, *n + 1);
      }
    }
    flusher_->thread = std::thread([this] { flusher_->run(*this); });
  }
  std::unique_lock lock(flusher_->mutex);
  Flusher& f = *flusher_;
  if (f.current == file_steps::kNoHandle) {
    std::optional<Failure> why;
    f.currentSequence = next_++;
    f.current = file_steps::openNew(temporary(f.currentSequence), file_, why);
    if (f.current == file_steps::kNoHandle) throw FailureError(std::move(*why));
    f.longest = 0;
  }
  // Each save one write over the last, at the file's start, as long as the
  // longest before it (a blank line pads it, which a memory file may end
  // with) and within one page: a kill leaves one save or the other there,
  // never half of each.
  f.longest = std::max(f.longest, text.size() + 2);
  std::string padded;
  padded.reserve(f.longest);
  padded.append(text).append(f.longest - 2 - text.size(), ' ').append("\r\n");
  if (std::optional<Failure> why = file_steps::writeAtStart(f.current, padded, file_)) {
    // What it holds may be torn now, an earlier save in it too: it is
    // dropped, and the file keeps the last save that reached it.
    file_steps::closeFile(std::exchange(f.current, file_steps::kNoHandle));
    std::error_code ec;
    fs::remove(temporary(f.currentSequence), ec);
    f.dirty = false;
    f.latest.clear();
    throw FailureError(std::move(*why));
  }
  f.latest = std::string(text);
  // Only the first save of a round has a flusher to wake.
  const bool wake = !std::exchange(f.dirty, true);
  lock.unlock();
  if (wake) f.changed.notify_all();
}

void FileMemoryStore::flush() {
  if (!flusher_) return;
  std::unique_lock lock(flusher_->mutex);
  ++flusher_->waiting;
  flusher_->changed.notify_all();
  flusher_->changed.wait(lock, [this] { return !flusher_->dirty && !flusher_->busy; });
  --flusher_->waiting;
  if (std::optional<Failure> failure = std::exchange(flusher_->failure, std::nullopt)) {
    throw FailureError(std::move(*failure));
  }
}

void FileMemoryStore::replace(std::string_view text) {
  record(text);
  flush();
}

std::string FileMemoryStore::keepAside(std::string_view suffix) {
  const fs::path first = pathFromText(pathText(file_) + std::string(suffix));
  std::error_code ec;
  // A name already taken (a second damaged file under a clock that stands
  // still) is never overwritten: a counter follows the time.
  for (int n = 1; n <= 1000; ++n) {
    fs::path kept = first;
    if (n > 1) kept += "-" + std::to_string(n);
    if (fs::symlink_status(kept, ec).type() != fs::file_type::not_found) continue;
    // A copy, not a second name: an editor that mends the file in place
    // must not change what was kept. A file too large to be a memory was
    // never read and is no file to mend: a second name keeps it whole
    // without copying gigabytes.
    if (fs::file_size(file_, ec) > kMaxMemoryFileBytes) {
      fs::create_hard_link(file_, kept, ec);
      if (!ec) return pathText(kept);
      if (ec == std::errc::file_exists) continue;
    }
    ec.clear();
    fs::copy_file(file_, kept, fs::copy_options::none, ec);
    if (!ec) return pathText(kept);
    if (ec == std::errc::file_exists) continue;
    throw std::runtime_error("Cannot keep \"" + pathText(file_) + "\" as \"" + pathText(kept) +
                             "\": " + ec.message());
  }
  throw std::runtime_error("Cannot keep \"" + pathText(file_) + "\": a thousand names taken");
}

}  // namespace krv
