/*
 * Keeps a whole file tree in memory, as a sorted map from absolute path to a shared node. A
 * directory holds no list of its own: its entries are the keys that begin with its path. Each path
 * given by a caller goes through Full before it meets the map, and failures come back as errno
 * values, 0 for success. An open file shares its node with the map, so it goes on working on the
 * same bytes after the name is removed, renamed or replaced.
 */
#include "support/mem_platform.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "support/paths.h"

namespace tovik {

// One file or directory without its name, which is only the key in nodes_: a rename puts the same
// node under another key, and data, lock and inode go with it.
struct MemPlatform::Node {
  FileType type = FileType::kRegular;
  std::string data;
  DateTimeRec modified{2002, 1, 5, 6, 12, 0, 0, 0};
  std::int64_t stamp = 0;             // moved on at every change
  const void* lock_owner = nullptr;   // the open file that holds the byte-0 lock
  std::uint64_t inode = NextInode();  // a number of its own, kept through renames
  static std::uint64_t NextInode() {
    static std::uint64_t last = 0;
    return ++last;
  }
};

namespace {

// An open file with a position of its own over a shared node. An empty node_ means closed, and
// operations other than Close then answer EBADF.
class MemFile : public File {
 public:
  MemFile(std::shared_ptr<MemPlatform::Node> node, bool read, bool write, bool append,
          MemPlatform* unnamed_in = nullptr)
      : node_(std::move(node)), read_(read), write_(write), append_(append), owner_(unnamed_in) {}
  ~MemFile() override { Close(); }

  int Read(void* buffer, std::size_t count, std::size_t* done) override {
    *done = 0;
    if (!node_ || !read_) return EBADF;
    const std::string& d = node_->data;
    if (pos_ < static_cast<std::int64_t>(d.size())) {
      // A read near the end is short: 10 bytes, position 8 and count 5 give 2. At or past the end
      // it succeeds with *done 0.
      std::size_t n = std::min(count, d.size() - static_cast<std::size_t>(pos_));
      d.copy(static_cast<char*>(buffer), n, static_cast<std::size_t>(pos_));
      pos_ += static_cast<std::int64_t>(n);
      *done = n;
    }
    return 0;
  }
  int Write(const void* buffer, std::size_t count, std::size_t* done) override {
    *done = 0;
    if (!node_ || !write_) return EBADF;
    std::string& d = node_->data;
    // Appending ignores where Seek left the position: the end is looked up anew at each write, as
    // another open file may have moved it.
    if (append_) pos_ = static_cast<std::int64_t>(d.size());
    std::size_t at = static_cast<std::size_t>(pos_);
    // Grown first, since replace throws when it starts past the end. With 3 bytes, position 5 and
    // count 2 the size becomes 7, and bytes 3 and 4 are zeros.
    if (d.size() < at + count) d.resize(at + count, '\0');
    d.replace(at, count, static_cast<const char*>(buffer), count);
    pos_ += static_cast<std::int64_t>(count);
    *done = count;
    return 0;
  }
  int Seek(std::int64_t offset, int whence, std::int64_t* position) override {
    if (!node_) return EBADF;
    // 0 counts from the start, 1 from the position, any other value from the end. Going past the
    // end is allowed and changes no data; going before the start leaves the position as it was.
    std::int64_t base = whence == 0 ? 0 : whence == 1 ? pos_ : Length();
    if (base + offset < 0) return EINVAL;
    pos_ = base + offset;
    if (position != nullptr) *position = pos_;
    return 0;
  }
  int Size(std::int64_t* size) override {
    if (!node_) return EBADF;
    *size = Length();
    return 0;
  }
  int Truncate(std::int64_t size) override {
    if (!node_ || !write_) return node_ ? EINVAL : EBADF;
    node_->data.resize(static_cast<std::size_t>(size), '\0');
    return 0;
  }
  // The lock belongs to this open file, not to the process: a second one on the same node gets
  // EAGAIN at once, while the holder may lock again.
  int TryLockFirstByte() override {
    if (!node_) return EBADF;
    if (node_->lock_owner != nullptr && node_->lock_owner != this) return EAGAIN;
    node_->lock_owner = this;
    return 0;
  }
  int Sync() override { return node_ ? 0 : EBADF; }
  int LinkAs(const std::string& path) override {
    if (!node_) return EBADF;
    if (owner_ == nullptr) return EINVAL;
    // A failed Adopt leaves owner_ set, so another name can be tried. After success a second
    // LinkAs gives EINVAL, as it does for a file opened by name.
    if (int err = owner_->Adopt(path, node_); err != 0) return err;
    owner_ = nullptr;
    return 0;
  }
  int Close() override {
    if (!node_) return 0;
    // Released before the node is let go: the node may live on, and the address of a closed file
    // left in it would keep others locked out.
    if (node_->lock_owner == this) node_->lock_owner = nullptr;
    node_.reset();
    return 0;
  }

 private:
  std::int64_t Length() const { return static_cast<std::int64_t>(node_->data.size()); }
  std::shared_ptr<MemPlatform::Node> node_;
  bool read_, write_, append_;
  MemPlatform* owner_;  // set while the file has no name
  std::int64_t pos_ = 0;
};

// Needs an absolute path: "/a/b" gives "/a", and both "/a" and "/" give "/".
std::string Parent(const std::string& full) {
  auto slash = full.rfind('/');
  return slash == 0 ? "/" : full.substr(0, slash);
}

}  // namespace

MemPlatform::MemPlatform() {
  auto root = std::make_shared<Node>();
  root->type = FileType::kDirectory;
  // The root goes in first, because MakeDir refuses a path whose parent is not in the map.
  nodes_["/"] = root;
  MakeDir(cwd_);
}

MemPlatform::~MemPlatform() = default;

void MemPlatform::Clear() {
  auto root = nodes_["/"];
  nodes_.clear();
  nodes_["/"] = root;
  std::string cwd = cwd_;
  // MakeDir adds one level at a time, so the current directory is rebuilt from the top: "/a/b"
  // makes "/a", then, with no slash left, "/a/b".
  for (std::size_t at = cwd.find('/', 1);; at = cwd.find('/', at + 1)) {
    MakeDir(cwd.substr(0, at));
    if (at == std::string::npos) break;
  }
}

// Stamps the directory that holds the name, not the entry itself. changes_ only grows, so a
// changed stamp tells that names in the directory were touched.
void MemPlatform::Touch(const std::string& full) {
  auto parent = nodes_.find(Parent(full));
  if (parent != nodes_.end()) parent->second->stamp = ++changes_;
}

std::string MemPlatform::Full(const std::string& path) const {
  return FoldDots(path.empty() || path[0] != '/' ? cwd_ + "/" + path : path);
}

void MemPlatform::PutFile(const std::string& path, std::string bytes) {
  std::string full = Full(path);
  // Directories along the way.
  for (std::size_t at = full.find('/', 1); at != std::string::npos; at = full.find('/', at + 1)) {
    std::string dir = full.substr(0, at);
    if (!nodes_.count(dir)) {
      auto node = std::make_shared<Node>();
      node->type = FileType::kDirectory;
      nodes_[dir] = node;
    }
  }
  auto node = std::make_shared<Node>();
  node->data = std::move(bytes);
  // A fresh node even where the file was there: it has a new inode, and files already open keep
  // the old bytes.
  nodes_[full] = node;
  Touch(full);
}

bool MemPlatform::GetFile(const std::string& path, std::string* bytes) const {
  auto it = nodes_.find(Full(path));
  if (it == nodes_.end() || it->second->type != FileType::kRegular) return false;
  *bytes = it->second->data;
  return true;
}

void MemPlatform::SetCurrentDir(const std::string& dir) {
  // Both calls must resolve a relative `dir` against the old cwd_, so it is assigned last. A
  // directory that is already there is fine: the EEXIST is dropped.
  MakeDir(dir);
  cwd_ = Full(dir);
}

std::map<std::string, std::string> MemPlatform::Files() const {
  std::map<std::string, std::string> out;
  for (const auto& [path, node] : nodes_) {
    if (node->type == FileType::kRegular) out[path] = node->data;
  }
  return out;
}

int MemPlatform::Open(const std::string& path, const OpenOptions& options,
                      std::unique_ptr<File>* file) {
  if (options.directory) return ENOTSUP;
  std::string full = Full(path);
  auto it = nodes_.find(full);
  std::shared_ptr<Node> node;
  if (it != nodes_.end()) {
    node = it->second;
    if (options.create == OpenCreate::kCreateExclusive) return EEXIST;
    if (node->type == FileType::kDirectory) return EISDIR;
    // Emptied in place: the inode stays, and others that have the file open see it empty too.
    if (options.create == OpenCreate::kCreateOrTruncate) node->data.clear();
  } else {
    if (options.create == OpenCreate::kExisting) return ENOENT;
    auto parent = nodes_.find(Parent(full));
    if (parent == nodes_.end()) return ENOENT;
    if (parent->second->type != FileType::kDirectory) return ENOTDIR;
    node = std::make_shared<Node>();
    nodes_[full] = node;
    Touch(full);
  }
  bool read = options.access != OpenAccess::kWrite;
  bool write = options.access != OpenAccess::kRead;
  *file = std::make_unique<MemFile>(node, read, write, options.append);
  return 0;
}

// The new node is in no map entry and `dir` is only checked. The file alone owns it, so it is gone
// at Close unless LinkAs has named it, and this platform must outlive any such LinkAs.
int MemPlatform::CreateUnnamed(const std::string& dir, std::unique_ptr<File>* file) {
  if (!unnamed_files) return EOPNOTSUPP;
  auto it = nodes_.find(Full(dir));
  if (it == nodes_.end()) return ENOENT;
  if (it->second->type != FileType::kDirectory) return ENOTDIR;
  *file = std::make_unique<MemFile>(std::make_shared<Node>(), true, true, false, this);
  return 0;
}

int MemPlatform::Adopt(const std::string& path, std::shared_ptr<Node> node) {
  const std::string full = Full(path);
  if (nodes_.count(full)) return EEXIST;
  auto parent = nodes_.find(Parent(full));
  if (parent == nodes_.end()) return ENOENT;
  nodes_[full] = std::move(node);
  Touch(full);
  return 0;
}

std::unique_ptr<File> MemPlatform::StandardInput() {
  return std::make_unique<MemFile>(std::make_shared<Node>(), true, false, false);
}

int MemPlatform::Stat(const std::string& path, FileInfo* info, bool /*follow*/) {
  auto it = nodes_.find(Full(path));
  if (it == nodes_.end()) {
    info->type = FileType::kNone;
    return ENOENT;
  }
  info->type = it->second->type;
  info->size = static_cast<std::int64_t>(it->second->data.size());
  info->modified = it->second->modified;
  info->writable = true;
  info->change_stamp = it->second->stamp;
  info->device = 1;
  info->inode = it->second->inode;
  return 0;
}

int MemPlatform::ListDir(const std::string& path,
                         const std::function<bool(std::string_view, FileType)>& each) {
  std::string full = Full(path);
  auto it = nodes_.find(full);
  if (it == nodes_.end()) return ENOENT;
  if (it->second->type != FileType::kDirectory) return ENOTDIR;
  // The closing slash keeps "/ab" out of a listing of "/a". Keys with one prefix stand together in
  // the sorted map, so the loop can stop at the first other key.
  std::string prefix = full == "/" ? "/" : full + "/";
  // Copied first: `each` may change the tree.
  std::vector<std::pair<std::string, FileType>> entries;
  for (auto e = nodes_.lower_bound(prefix); e != nodes_.end(); ++e) {
    if (e->first.compare(0, prefix.size(), prefix) != 0) break;
    std::string rest = e->first.substr(prefix.size());
    // Empty is the root meeting its own key; a slash means a deeper level. Listing "/a" gives "b"
    // for "/a/b" and skips "/a/b/c".
    if (rest.empty() || rest.find('/') != std::string::npos) continue;
    entries.emplace_back(rest, e->second->type);
  }
  for (const auto& [name, type] : entries) {
    if (!each(name, type)) break;
  }
  return 0;
}

int MemPlatform::Remove(const std::string& path) {
  auto it = nodes_.find(Full(path));
  if (it == nodes_.end()) return ENOENT;
  if (it->second->type == FileType::kDirectory) return EISDIR;
  // Before the erase, which destroys the key that it->first refers to.
  Touch(it->first);
  nodes_.erase(it);
  return 0;
}

int MemPlatform::Rename(const std::string& from, const std::string& to) {
  auto it = nodes_.find(Full(from));
  if (it == nodes_.end()) return ENOENT;
  // Directories are refused: the entries below have full paths as keys, and moving one node would
  // leave them behind.
  if (it->second->type == FileType::kDirectory) return EACCES;
  std::string target = Full(to);
  if (!nodes_.count(Parent(target))) return ENOENT;
  // Held here across the erase, which comes before the insertion so that renaming a file to its
  // own name keeps it. A file already at the target is replaced.
  auto node = it->second;
  Touch(it->first);
  nodes_.erase(it);
  nodes_[target] = node;
  Touch(target);
  return 0;
}

int MemPlatform::RenameNoReplace(const std::string& from, const std::string& to) {
  if (nodes_.count(Full(to))) return EEXIST;
  return Rename(from, to);
}

// Nothing waits to be written, so only the path is checked.
int MemPlatform::SyncDir(const std::string& path) {
  FileInfo info;
  if (int err = Stat(path, &info); err != 0) return err;
  return info.type == FileType::kDirectory ? 0 : ENOTDIR;
}

int MemPlatform::MakeDir(const std::string& path) {
  std::string full = Full(path);
  if (nodes_.count(full)) return EEXIST;
  auto parent = nodes_.find(Parent(full));
  if (parent == nodes_.end()) return ENOENT;
  if (parent->second->type != FileType::kDirectory) return ENOTDIR;
  auto node = std::make_shared<Node>();
  node->type = FileType::kDirectory;
  nodes_[full] = node;
  Touch(full);
  return 0;
}

// Writes leave the modification time alone; it changes here only.
int MemPlatform::SetModified(const std::string& path, const DateTimeRec& local) {
  auto it = nodes_.find(Full(path));
  if (it == nodes_.end()) return ENOENT;
  it->second->modified = local;
  return 0;
}

bool MemPlatform::Environment(const std::string& name, std::string* value) {
  auto it = environment.find(name);
  if (it == environment.end()) return false;
  *value = it->second;
  return true;
}

// The clock stands still, at the same moment a new node gets as its modification time.
DateTimeRec MemPlatform::Now() { return DateTimeRec{2002, 1, 5, 6, 12, 0, 0, 0}; }

}  // namespace tovik
