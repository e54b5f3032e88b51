// Which file systems are polled, and which folders of a watched tree: tables, no mounts needed.
#include "watch/fs/fs_kind.h"

#include <gtest/gtest.h>

namespace tarvex::watch {
namespace {

// Each type is checked on its own string: "fusectl" and "nfsd" are expected not to be polled
// although "fuse" and "nfs" are, and the empty type is expected not to be polled.
TEST(FsKindTest, TypeNamesOfFileSystemsThatDoNotReportOthersChanges) {
    const struct {
        const char* type;
        bool polled;
    } cases[] = {
        {"nfs", true},         {"nfs4", true},      {"cifs", true},       {"smb3", true},
        {"9p", true},          {"ceph", true},      {"afs", true},        {"virtiofs", true},
        {"fuse", true},        {"fuseblk", true},   {"fuse.sshfs", true}, {"fuse.rclone", true},
        {"fuse.bindfs", true}, {"glusterfs", true}, {"ext4", false},      {"tmpfs", false},
        {"btrfs", false},      {"xfs", false},      {"overlay", false},   {"proc", false},
        {"fusectl", false},    {"", false},         {"nfsd", false},
    };
    for (const auto& c : cases) {
        // Streaming the type makes a failing row name itself.
        EXPECT_EQ(unreportedFsType(c.type), c.polled) << c.type;
    }
}

// A magic number maps to the name of a file system to poll, or to an empty string for all others,
// including 0.
TEST(FsKindTest, StatfsMagicNumbers) {
    const struct {
        std::uint64_t magic;
        const char* name;
    } cases[] = {
        {0x6969, "nfs"},
        {0xFF534D42, "cifs"},
        {0xFE534D42, "smb3"},
        {0x65735546, "fuse"},
        {0x01021997, "9p"},
        {0x00C36400, "ceph"},
        {0x6B414653, "openafs"},
        {0xEF53, ""},      // ext4
        {0x01021994, ""},  // tmpfs
        {0x9123683E, ""},  // btrfs
        {0, ""},
    };
    for (const auto& c : cases) {
        // The magic is printed in hex so a failure can be matched to its table row.
        EXPECT_EQ(unreportedFsMagic(c.magic), c.name) << std::hex << c.magic;
    }
}

// The type is the first field after the lone "-", whatever number of optional fields come before
// it. Octal escapes in the path are decoded, as \040, \011 and \134 show. A line without that
// separator or without a type, and an empty line, are dropped. The last line parses without a
// newline.
TEST(FsKindTest, MountInfoLinesWithOptionalFieldsAndEscapedPaths) {
    const std::string text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "45 22 0:40 / /srv/my\\040share rw,nosuid master:3 shared:7 - fuse.sshfs host:/x rw,user_id=0\n"
        "46 22 0:41 / /tab\\011and\\134slash rw - nfs4 srv:/e rw\n"
        "broken line\n"
        "47 22 0:42 / /no/type rw -\n"
        "\n"
        "48 22 0:43 / /mnt/tail rw - tmpfs tmpfs rw";
    const std::vector<MountPoint> m = parseMountInfo(text);
    // Seven lines, three dropped: four mounts.
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].path, "/");
    EXPECT_EQ(m[0].type, "ext4");
    EXPECT_EQ(m[1].path, "/srv/my share");
    EXPECT_EQ(m[1].type, "fuse.sshfs");
    EXPECT_EQ(m[2].path, "/tab\tand\\slash");
    EXPECT_EQ(m[2].type, "nfs4");
    EXPECT_EQ(m[3].path, "/mnt/tail");
}

// The expected lists show that a mount counts only under "/w/", so "/wx/share" is left out. A
// mount inside a polled one is covered by it, so "share/inner" is absent. A polled mount under an
// unpolled one is kept, as "local/fuse" is.
TEST(FsKindTest, PolledFoldersOfAWatchedTree) {
    const std::vector<MountPoint> mounts = {
        {"/", "ext4"},
        {"/w/share", "nfs4"},
        {"/w/share/inner", "fuse.sshfs"},  // inside a polled one: covered by it
        {"/w/local", "tmpfs"},
        {"/w/local/fuse", "fuseblk"},
        {"/w/a b", "cifs"},
        {"/w/a", "9p"},
        {"/wx/share", "nfs"},  // beside the tree, not in it
        {"/w", "ext4"},
    };
    // An empty relDir, the watched folder itself, shows as "=type".
    const auto show = [](const std::vector<PolledFolder>& folders) {
        std::vector<std::string> out;
        for (const PolledFolder& f : folders) {
            out.push_back(f.relDir + "=" + f.type);
        }
        return out;
    };
    // The expected order is byte order of relDir: "a" before "a b".
    EXPECT_EQ(show(polledFolders("/w", "", true, mounts)),
              (std::vector<std::string>{"a=9p", "a b=cifs", "local/fuse=fuseblk", "share=nfs4"}));
    // Without the subtree only the watched folder's own file system counts.
    EXPECT_TRUE(polledFolders("/w", "", false, mounts).empty());
    EXPECT_EQ(show(polledFolders("/w", "nfs", false, mounts)), (std::vector<std::string>{"=nfs"}));
    // The watched folder polled: everything below is covered.
    EXPECT_EQ(show(polledFolders("/w", "nfs", true, mounts)), (std::vector<std::string>{"=nfs"}));
    // Watching "/".
    EXPECT_EQ(show(polledFolders("/", "", true, {{"/", "ext4"}, {"/mnt", "cifs"}})),
              (std::vector<std::string>{"mnt=cifs"}));
}

}  // namespace
}  // namespace tarvex::watch
