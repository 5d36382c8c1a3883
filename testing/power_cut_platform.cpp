/*
 * Simulates a disk that can lose power, holding files and directories as numbered nodes in memory.
 * A node keeps its live state beside the state last synced and the changes made since. Writes,
 * truncations, syncs and name changes first pass PowerCutPlatform::Change, which counts them and
 * may switch the power off; reads and writes then fail with EIO until PowerOn chooses what
 * survived and makes that the new synced state. Open files remember the generation they were
 * opened in, so handles from before a cut stop working. ForEachPowerCut drives an operation
 * through this, cutting at one change after another.
 */
#include "testing/power_cut_platform.h"

#include <algorithm>
#include <cerrno>
#include <random>
#include <utility>

#include "support/paths.h"

namespace tovik::testing {

namespace {

constexpr std::int64_t kSector = 512;
// Number 0 means no node, in Find and in a NameChange, so numbering starts at 1 with the root
// directory.
constexpr std::int64_t kRoot = 1;

// A write (bytes at an offset) or a truncation (to `at`) not yet synced.
struct DataChange {
  bool truncate = false;
  std::int64_t at = 0;
  std::string bytes;
};

// The name changes of one call in one directory: a name given a node, or taken away (0).
using NameChange = std::vector<std::pair<std::string, std::int64_t>>;

void Apply(std::string& data, const DataChange& change) {
  if (change.truncate) {
    data.resize(static_cast<std::size_t>(change.at), '\0');
    return;
  }
  const auto at = static_cast<std::size_t>(change.at);
  // A write past the end fills the gap with zeros: 2 bytes at 5 in a file of 3 make 7, with bytes
  // 3 and 4 zero.
  if (data.size() < at + change.bytes.size()) data.resize(at + change.bytes.size(), '\0');
  data.replace(at, change.bytes.size(), change.bytes);
}

void Apply(std::map<std::string, std::int64_t>& entries, const NameChange& change) {
  for (const auto& [name, node] : change) {
    if (node == 0) {
      entries.erase(name);
    } else {
      entries[name] = node;
    }
  }
}

// A file's bytes after a cut, each sector as some version of the file had it (the synced one,
// or the one after any later change that touched the sector) and the size of some version:
// the disk writes pages back in any order, and the size apart from them, but (as journalling
// file systems order it) a file grows on the disk only once the data it grew by is there.
std::string RandomSurvivor(const std::string& synced, const std::vector<DataChange>& changes,
                           std::mt19937& rng) {
  // Entry j is the size after the first j changes, so entry 0 is the synced size.
  std::vector<std::int64_t> sizes{static_cast<std::int64_t>(synced.size())};
  std::map<std::int64_t, std::vector<std::size_t>> touched;  // sector: changes (from 1)
  auto touch = [&](std::int64_t from, std::int64_t to, std::size_t j) {
    // The last byte decides the last sector: 100 bytes at 500 end at byte 599 and touch sectors 0
    // and 1. An empty range touches none.
    for (std::int64_t s = from / kSector; from < to && s <= (to - 1) / kSector; ++s) {
      touched[s].push_back(j);
    }
  };
  for (std::size_t j = 1; j <= changes.size(); ++j) {
    const DataChange& c = changes[j - 1];
    std::int64_t size = sizes.back();
    if (c.truncate) {
      // Both shrinking and growing alter the bytes between the old and the new size, so those
      // sectors gain a version.
      touch(std::min(size, c.at), std::max(size, c.at), j);
      size = c.at;
    } else {
      const std::int64_t end = c.at + static_cast<std::int64_t>(c.bytes.size());
      touch(c.at, end, j);
      size = std::max(size, end);
    }
    sizes.push_back(size);
  }
  // The size is that of some version, and the disk never shows a file longer than its data:
  // a sector past the synced end keeps at least the version that the size is from.
  const std::size_t size_version = rng() % sizes.size();
  const auto size = static_cast<std::size_t>(sizes[size_version]);
  std::map<std::int64_t, std::size_t> chosen;  // sector: the version it keeps
  for (const auto& [sector, list] : touched) {
    // Choice 0 is the synced version, choice i the one after list[i - 1].
    std::size_t floor_at = 0;
    // The floor applies to sectors that reach past the synced end: with 1000 synced bytes, sector
    // 0 ends at 512 and may stay old, while sector 1 ends at 1024 and is bound by it.
    if ((sector + 1) * kSector > static_cast<std::int64_t>(synced.size())) {
      while (floor_at < list.size() && list[floor_at] <= size_version) ++floor_at;
    }
    // With changes 2 and 5 on such a sector and the size of version 3, floor_at is 1, so the pick
    // is 1 or 2 and the sector keeps version 2 or 5, not the synced one.
    const std::size_t pick = floor_at + rng() % (list.size() + 1 - floor_at);
    chosen[sector] = pick == 0 ? 0 : list[pick - 1];
  }
  std::string out(size, '\0');
  synced.copy(out.data(), std::min(size, synced.size()));
  std::string version = synced;
  for (std::size_t j = 1; j <= changes.size(); ++j) {
    // The versions are rebuilt one after another in a single copy, so a sector must be taken at
    // the moment its chosen change has been applied.
    Apply(version, changes[j - 1]);
    for (const auto& [sector, pick] : chosen) {
      if (pick != j) continue;
      const auto from = static_cast<std::size_t>(sector * kSector);
      for (std::size_t i = from; i < from + kSector && i < size; ++i) {
        out[i] = i < version.size() ? version[i] : '\0';
      }
    }
  }
  return out;
}

std::pair<std::string, std::string> SplitLast(const std::string& full) {
  // "/a/b" splits into "/a" and "b", and "/a" into "/" and "a"; the path must hold a slash.
  const auto slash = full.rfind('/');
  return {slash == 0 ? "/" : full.substr(0, slash), full.substr(slash + 1)};
}

}  // namespace

// The whole state of the disk in plain values, linked by node numbers rather than pointers, so
// that Save and Load can simply copy it.
struct PowerCutPlatform::Disk {
  struct Node {
    FileType type = FileType::kRegular;
    std::string data, synced;
    // Replaying these on `synced` gives `data`, which RandomSurvivor relies on to rebuild the
    // versions between.
    std::vector<DataChange> data_changes;
    std::map<std::string, std::int64_t> entries, synced_entries;
    std::vector<NameChange> name_changes;
    // Changed by SetModified alone: a write moves `stamp` but leaves this date.
    DateTimeRec modified{2002, 1, 5, 6, 12, 0, 0, 0};
    std::int64_t stamp = 0;
    const void* lock_owner = nullptr;
  };
  // A std::map keeps pointers to nodes valid when NewNode adds one, which Open and MakeDir need:
  // they look up the directory first and name the new node in it afterwards.
  std::map<std::int64_t, Node> nodes;
  std::int64_t next_id = kRoot + 1;
  std::int64_t stamps = 0;

  Node* Get(std::int64_t id) {
    auto it = nodes.find(id);
    return it == nodes.end() ? nullptr : &it->second;
  }
  // The node of a full path, or 0.
  std::int64_t Find(const std::string& full) {
    std::int64_t id = kRoot;
    std::size_t at = 1;
    while (at < full.size()) {
      std::size_t end = full.find('/', at);
      if (end == std::string::npos) end = full.size();
      Node* dir = Get(id);
      if (dir == nullptr || dir->type != FileType::kDirectory) return 0;
      auto e = dir->entries.find(full.substr(at, end - at));
      if (e == dir->entries.end()) return 0;
      id = e->second;
      at = end + 1;
    }
    return id;
  }
  // The directory that would hold `full`: its node, or an errno.
  int Parent(const std::string& full, Node** dir, std::string* leaf) {
    auto [parent, name] = SplitLast(full);
    *leaf = name;
    *dir = Get(Find(parent));
    if (*dir == nullptr) return ENOENT;
    return (*dir)->type == FileType::kDirectory ? 0 : ENOTDIR;
  }
  // The node of `full`, made with the directories along its way where missing (the last of
  // them of type `type`), all of it as if synced long ago.
  std::int64_t MakeSynced(const std::string& full, FileType type) {
    // For "/a/b" the loop handles "/a", then the whole path when no slash is left; `dir` trails
    // one step behind as the parent. A node already there is kept with the type it has.
    std::int64_t dir = kRoot;
    for (std::size_t at = full.find('/', 1);; at = full.find('/', at + 1)) {
      const std::string part = full.substr(0, at);
      std::int64_t id = Find(part);
      if (id == 0) {
        id = NewNode(at == std::string::npos ? type : FileType::kDirectory);
        Node& parent = *Get(dir);
        parent.entries[SplitLast(part).second] = id;
        parent.synced_entries = parent.entries;
      }
      if (at == std::string::npos) return id;
      dir = id;
    }
  }
  std::int64_t NewNode(FileType type) {
    const std::int64_t id = next_id++;
    nodes[id].type = type;
    nodes[id].stamp = ++stamps;
    return id;
  }
  // The pairs are recorded as one change, so a random cut keeps them together or loses them
  // together.
  void Name(Node& dir, NameChange change) {
    Apply(dir.entries, change);
    dir.name_changes.push_back(std::move(change));
    dir.stamp = ++stamps;
  }
  void Change(Node& file, DataChange change) {
    Apply(file.data, change);
    file.data_changes.push_back(std::move(change));
    file.stamp = ++stamps;
  }
};

namespace {

using Node = PowerCutPlatform::Disk::Node;

// An open file that finds its node by number when called, because PowerOn rebuilds the node table
// and may drop the node. Its platform must outlive it, as the destructor closes through the owner.
class PowerCutFile : public File {
 public:
  PowerCutFile(PowerCutPlatform& owner, std::int64_t id, bool read, bool write, bool append,
               std::int64_t unnamed_in = 0)
      : owner_(owner),
        id_(id),
        generation_(owner.generation()),
        read_(read),
        write_(write),
        append_(append),
        unnamed_in_(unnamed_in) {}
  ~PowerCutFile() override { Close(); }

  int Read(void* buffer, std::size_t count, std::size_t* done) override {
    *done = 0;
    Node* n = nullptr;
    if (int err = Get(&n)) return err;
    if (!read_) return EBADF;
    if (pos_ < static_cast<std::int64_t>(n->data.size())) {
      // With 10 bytes in the file and the position at 8, a read of 5 takes 2; at the end or past
      // it the read succeeds with 0.
      const std::size_t take = std::min(count, n->data.size() - static_cast<std::size_t>(pos_));
      n->data.copy(static_cast<char*>(buffer), take, static_cast<std::size_t>(pos_));
      pos_ += static_cast<std::int64_t>(take);
      *done = take;
    }
    return 0;
  }
  int Write(const void* buffer, std::size_t count, std::size_t* done) override {
    *done = 0;
    Node* n = nullptr;
    if (int err = Get(&n)) return err;
    if (!write_) return EBADF;
    // Asked before the data is touched, so the write that meets the cut leaves nothing behind.
    if (int err = owner_.Change()) return err;
    // An append goes to the end as it is now, whatever a seek or another handle did in between.
    if (append_) pos_ = static_cast<std::int64_t>(n->data.size());
    owner_.disk().Change(*n, {false, pos_, std::string(static_cast<const char*>(buffer), count)});
    pos_ += static_cast<std::int64_t>(count);
    *done = count;
    return 0;
  }
  int Seek(std::int64_t offset, int whence, std::int64_t* position) override {
    Node* n = nullptr;
    if (int err = Get(&n)) return err;
    const std::int64_t base = whence == 0   ? 0
                              : whence == 1 ? pos_
                                            : static_cast<std::int64_t>(n->data.size());
    if (base + offset < 0) return EINVAL;
    pos_ = base + offset;
    if (position != nullptr) *position = pos_;
    return 0;
  }
  int Size(std::int64_t* size) override {
    Node* n = nullptr;
    if (int err = Get(&n)) return err;
    *size = static_cast<std::int64_t>(n->data.size());
    return 0;
  }
  int Truncate(std::int64_t size) override {
    Node* n = nullptr;
    if (int err = Get(&n)) return err;
    if (!write_ || size < 0) return EINVAL;
    if (int err = owner_.Change()) return err;
    owner_.disk().Change(*n, {true, size, {}});
    return 0;
  }
  int TryLockFirstByte() override {
    Node* n = nullptr;
    if (int err = Get(&n)) return err;
    // Locking again through the same handle succeeds; another handle gets EAGAIN without waiting.
    if (n->lock_owner != nullptr && n->lock_owner != this) return EAGAIN;
    n->lock_owner = this;
    return 0;
  }
  int LinkAs(const std::string& path) override {
    Node* n = nullptr;
    if (int err = Get(&n)) return err;
    if (unnamed_in_ == 0) return EINVAL;
    if (int err = owner_.LinkUnnamed(path, id_)) return err;
    unnamed_in_ = 0;
    return 0;
  }
  int Sync() override {
    Node* n = nullptr;
    if (int err = Get(&n)) return err;
    // With syncing off the call claims success and keeps nothing, and it is not counted as a
    // change either.
    if (!owner_.Syncing()) return 0;
    if (int err = owner_.Change()) return err;
    // This secures the bytes but not the name: a new file whose directory was not synced is still
    // lost under kSyncedOnly.
    n->synced = n->data;
    n->data_changes.clear();
    return 0;
  }
  int Close() override {
    if (closed_) return 0;
    Node* n = nullptr;
    if (Get(&n) == 0 && n->lock_owner == this) n->lock_owner = nullptr;
    closed_ = true;
    return 0;
  }

 private:
  // The file's node, or EIO when the power has gone since it was opened (or is off), EBADF
  // once closed.
  int Get(Node** node) {
    if (closed_) return EBADF;
    // Checked before the node is looked up, because Load can bring back a disk on which the same
    // number belongs to another file.
    if (generation_ != owner_.generation()) return EIO;
    if (int err = owner_.Alive()) return err;
    *node = owner_.disk().Get(id_);
    return *node != nullptr ? 0 : EIO;
  }

  PowerCutPlatform& owner_;
  std::int64_t id_;
  std::uint64_t generation_;
  bool read_, write_, append_;
  std::int64_t unnamed_in_;  // the directory of a file without a name yet; 0 once named
  std::int64_t pos_ = 0;
  bool closed_ = false;
};

}  // namespace

PowerCutPlatform::PowerCutPlatform() : disk_(std::make_unique<Disk>()) {
  // The root is placed by hand because MakeSynced, which SetCurrentDir calls, walks down from it.
  disk_->nodes[kRoot].type = FileType::kDirectory;
  SetCurrentDir(cwd_);
}

PowerCutPlatform::~PowerCutPlatform() = default;

std::string PowerCutPlatform::Full(const std::string& path) const {
  return FoldDots(path.empty() || path[0] != '/' ? cwd_ + "/" + path : path);
}

int PowerCutPlatform::Change() {
  if (cut_) return EIO;
  // With a cut at 3, changes 1 and 2 pass and the third gets EIO and turns the power off; it stays
  // off until PowerOn or Load. With cut_at_ 0 changes are counted without a cut.
  ++changes_;
  if (cut_at_ != 0 && changes_ >= cut_at_) {
    cut_ = true;
    return EIO;
  }
  return 0;
}

void PowerCutPlatform::CutAt(int k) {
  cut_at_ = k;
  changes_ = 0;
}

int PowerCutPlatform::LinkUnnamed(const std::string& path, std::int64_t id) {
  Disk::Node* dir = nullptr;
  std::string leaf;
  const std::string full = Full(path);
  if (int err = disk_->Parent(full, &dir, &leaf)) return err;
  // Refusals come before Change, so a call that alters nothing is not a cut point.
  if (dir->entries.count(leaf)) return EEXIST;
  if (int err = Change()) return err;
  disk_->Name(*dir, {{leaf, id}});
  return 0;
}

// Neither asks whether the power is on nor counts a change; the bytes given replace both the live
// and the synced ones.
void PowerCutPlatform::PutFile(const std::string& path, const std::string& bytes) {
  Disk::Node& file = *disk_->Get(disk_->MakeSynced(Full(path), FileType::kRegular));
  file.data = file.synced = bytes;
  file.data_changes.clear();
}

bool PowerCutPlatform::GetFile(const std::string& path, std::string* bytes) const {
  Disk::Node* n = disk_->Get(disk_->Find(Full(path)));
  if (n == nullptr || n->type != FileType::kRegular) return false;
  *bytes = n->data;
  return true;
}

std::map<std::string, std::string> PowerCutPlatform::Files() const {
  std::map<std::string, std::string> out;
  std::function<void(const std::string&, const Disk::Node&)> walk = [&](const std::string& at,
                                                                        const Disk::Node& dir) {
    for (const auto& [name, id] : dir.entries) {
      const Disk::Node& n = *disk_->Get(id);
      const std::string path = (at == "/" ? "/" : at + "/") + name;
      if (n.type == FileType::kDirectory) {
        walk(path, n);
      } else {
        out[path] = n.data;
      }
    }
  };
  walk("/", *disk_->Get(kRoot));
  return out;
}

void PowerCutPlatform::SetCurrentDir(const std::string& dir) {
  cwd_ = Full(dir);
  disk_->MakeSynced(cwd_, FileType::kDirectory);
}

std::shared_ptr<const PowerCutPlatform::Disk> PowerCutPlatform::Save() const {
  // A full copy, with the changes not yet synced, so the same point can be loaded many times.
  return std::make_shared<const Disk>(*disk_);
}

void PowerCutPlatform::Load(const std::shared_ptr<const Disk>& disk) {
  *disk_ = *disk;
  for (auto& [id, n] : disk_->nodes) n.lock_owner = nullptr;
  ++generation_;
  cut_ = false;
  CutAt(0);
}

void PowerCutPlatform::PowerOn(CutKeeps keeps, std::uint32_t seed) {
  std::mt19937 rng(seed);
  for (auto& [id, n] : disk_->nodes) {
    switch (keeps) {
      case CutKeeps::kEverything:
        break;
      case CutKeeps::kSyncedOnly:
        n.data = n.synced;
        n.entries = n.synced_entries;
        break;
      case CutKeeps::kNamesOnly:
        // The names stay as they were live, so a file created and written but not synced comes
        // back empty.
        n.data = n.synced;
        break;
      case CutKeeps::kRandom:
        n.data = RandomSurvivor(n.synced, n.data_changes, rng);
        n.entries = n.synced_entries;
        for (const NameChange& change : n.name_changes) {
          // Changes are kept or lost one by one and in order, so a later one may survive where an
          // earlier one is lost. The same seed on the same disk gives the same outcome.
          if (rng() % 2 == 0) Apply(n.entries, change);
        }
        break;
    }
    // What survived is the starting point for the next cut, with nothing left pending.
    n.synced = n.data;
    n.synced_entries = n.entries;
    n.data_changes.clear();
    n.name_changes.clear();
    n.lock_owner = nullptr;
  }
  // What no name reaches any more is gone.
  std::map<std::int64_t, Disk::Node> kept;
  std::vector<std::int64_t> todo{kRoot};
  while (!todo.empty()) {
    const std::int64_t id = todo.back();
    todo.pop_back();
    // A node can be reached twice when a random cut keeps both names of a move between
    // directories; it was moved out the first time and must not be taken again.
    if (kept.count(id) || disk_->Get(id) == nullptr) continue;
    Disk::Node& n = kept[id] = std::move(*disk_->Get(id));
    for (const auto& [name, child] : n.entries) todo.push_back(child);
  }
  // A name whose node was dropped cannot come back; drop it too.
  for (auto& [id, n] : kept) {
    std::erase_if(n.entries, [&](const auto& e) { return !kept.count(e.second); });
    n.synced_entries = n.entries;
  }
  disk_->nodes = std::move(kept);
  ++generation_;
  cut_ = false;
  CutAt(0);
}

int PowerCutPlatform::Open(const std::string& path, const OpenOptions& options,
                           std::unique_ptr<File>* file) {
  if (int err = Alive()) return err;
  if (options.directory) return ENOTSUP;
  const std::string full = Full(path);
  std::int64_t id = disk_->Find(full);
  if (id != 0) {
    Disk::Node& n = *disk_->Get(id);
    if (options.create == OpenCreate::kCreateExclusive) return EEXIST;
    if (n.type == FileType::kDirectory) return EISDIR;
    if (options.create == OpenCreate::kCreateOrTruncate) {
      // Emptying is a change like a write: until the file is synced, a cut may bring the old bytes
      // back.
      if (int err = Change()) return err;
      disk_->Change(n, {true, 0, {}});
    }
  } else {
    if (options.create == OpenCreate::kExisting) return ENOENT;
    Disk::Node* dir = nullptr;
    std::string leaf;
    if (int err = disk_->Parent(full, &dir, &leaf)) return err;
    if (int err = Change()) return err;
    id = disk_->NewNode(FileType::kRegular);
    disk_->Name(*dir, {{leaf, id}});
  }
  const bool read = options.access != OpenAccess::kWrite;
  const bool write = options.access != OpenAccess::kRead;
  *file = std::make_unique<PowerCutFile>(*this, id, read, write, options.append);
  return 0;
}

int PowerCutPlatform::CreateUnnamed(const std::string& dir, std::unique_ptr<File>* file) {
  if (int err = Alive()) return err;
  Disk::Node* d = disk_->Get(disk_->Find(Full(dir)));
  if (d == nullptr) return ENOENT;
  if (d->type != FileType::kDirectory) return ENOTDIR;
  // A file without a name changes nothing that a cut could keep.
  const std::int64_t id = disk_->NewNode(FileType::kRegular);
  *file = std::make_unique<PowerCutFile>(*this, id, true, true, false, disk_->Find(Full(dir)));
  return 0;
}

std::unique_ptr<File> PowerCutPlatform::StandardInput() {
  return std::make_unique<PowerCutFile>(*this, disk_->NewNode(FileType::kRegular), true, false,
                                        false);
}

int PowerCutPlatform::Stat(const std::string& path, FileInfo* info, bool /*follow*/) {
  info->type = FileType::kNone;
  if (int err = Alive()) return err;
  Disk::Node* n = disk_->Get(disk_->Find(Full(path)));
  if (n == nullptr) return ENOENT;
  info->type = n->type;
  info->size = static_cast<std::int64_t>(n->data.size());
  info->modified = n->modified;
  info->writable = true;
  info->change_stamp = n->stamp;
  return 0;
}

int PowerCutPlatform::ListDir(const std::string& path,
                              const std::function<bool(std::string_view, FileType)>& each) {
  if (int err = Alive()) return err;
  Disk::Node* dir = disk_->Get(disk_->Find(Full(path)));
  if (dir == nullptr) return ENOENT;
  if (dir->type != FileType::kDirectory) return ENOTDIR;
  // Copied first: `each` may change the directory.
  std::vector<std::pair<std::string, FileType>> entries;
  for (const auto& [name, id] : dir->entries) entries.emplace_back(name, disk_->Get(id)->type);
  for (const auto& [name, type] : entries) {
    if (!each(name, type)) break;
  }
  return 0;
}

int PowerCutPlatform::Remove(const std::string& path) {
  if (int err = Alive()) return err;
  const std::string full = Full(path);
  Disk::Node* dir = nullptr;
  std::string leaf;
  if (int err = disk_->Parent(full, &dir, &leaf)) return err;
  auto e = dir->entries.find(leaf);
  if (e == dir->entries.end()) return ENOENT;
  if (disk_->Get(e->second)->type == FileType::kDirectory) return EISDIR;
  if (int err = Change()) return err;
  // The node stays in the table, so files open on it keep working until the next PowerOn.
  disk_->Name(*dir, {{leaf, 0}});
  return 0;
}

int PowerCutPlatform::Rename(const std::string& from, const std::string& to) {
  if (int err = Alive()) return err;
  const std::string src = Full(from), dst = Full(to);
  Disk::Node *src_dir = nullptr, *dst_dir = nullptr;
  std::string src_leaf, dst_leaf;
  if (int err = disk_->Parent(src, &src_dir, &src_leaf)) return err;
  auto e = src_dir->entries.find(src_leaf);
  if (e == src_dir->entries.end()) return ENOENT;
  const std::int64_t id = e->second;
  if (disk_->Get(id)->type == FileType::kDirectory) return EACCES;
  if (int err = disk_->Parent(dst, &dst_dir, &dst_leaf)) return err;
  if (src == dst) return 0;
  // One count covers the whole rename, so the cut point falls before it and not between the two
  // names.
  if (int err = Change()) return err;
  if (src_dir == dst_dir) {
    // One change in one directory: kept whole or not at all.
    disk_->Name(*src_dir, {{src_leaf, 0}, {dst_leaf, id}});
  } else {
    // Two directories mean two records: after a cut the file may be found under both names, one,
    // or neither, depending on which of the records survived.
    disk_->Name(*dst_dir, {{dst_leaf, id}});
    disk_->Name(*src_dir, {{src_leaf, 0}});
  }
  return 0;
}

int PowerCutPlatform::RenameNoReplace(const std::string& from, const std::string& to) {
  if (int err = Alive()) return err;
  if (disk_->Find(Full(to)) != 0) return EEXIST;
  return Rename(from, to);
}

int PowerCutPlatform::MakeDir(const std::string& path) {
  if (int err = Alive()) return err;
  const std::string full = Full(path);
  if (disk_->Find(full) != 0) return EEXIST;
  Disk::Node* dir = nullptr;
  std::string leaf;
  if (int err = disk_->Parent(full, &dir, &leaf)) return err;
  if (int err = Change()) return err;
  const std::int64_t id = disk_->NewNode(FileType::kDirectory);
  // Until the parent is synced, a cut may lose the directory and with it all that was synced
  // inside.
  disk_->Name(*dir, {{leaf, id}});
  return 0;
}

int PowerCutPlatform::SyncDir(const std::string& path) {
  if (!syncing_) return 0;
  if (int err = Alive()) return err;
  Disk::Node* dir = disk_->Get(disk_->Find(Full(path)));
  if (dir == nullptr) return ENOENT;
  if (dir->type != FileType::kDirectory) return ENOTDIR;
  if (int err = Change()) return err;
  dir->synced_entries = dir->entries;
  dir->name_changes.clear();
  return 0;
}

int PowerCutPlatform::SetModified(const std::string& path, const DateTimeRec& local) {
  if (int err = Alive()) return err;
  Disk::Node* n = disk_->Get(disk_->Find(Full(path)));
  if (n == nullptr) return ENOENT;
  if (int err = Change()) return err;
  // Times are not among what a cut loses.
  n->modified = local;
  return 0;
}

bool PowerCutPlatform::Environment(const std::string& name, std::string* value) {
  auto it = environment.find(name);
  if (it == environment.end()) return false;
  *value = it->second;
  return true;
}

int ForEachPowerCut(PowerCutPlatform& disk, CutKeeps keeps, const std::function<void()>& fresh,
                    const std::function<void()>& run, const std::function<void(int k)>& after,
                    std::uint32_t round, int limit) {
  for (int k = 1; k <= limit; ++k) {
    disk.CutAt(0);
    // `fresh` starts from whatever the round before left on the disk, and must itself restore the
    // state the run needs.
    fresh();
    disk.CutAt(k);
    run();
    // A run of 3 changes is cut for k = 1, 2 and 3, goes through at k = 4, and gives 3.
    if (!disk.IsCut()) {
      disk.CutAt(0);
      return k - 1;
    }
    // The seed mixes round and k, so cut points draw differently while a failing one can be
    // repeated.
    disk.PowerOn(keeps, round * 1000003u + static_cast<std::uint32_t>(k));
    after(k);
  }
  return limit;
}

}  // namespace tovik::testing
