// Checks, on the build machine, what a Windows user of the 32-bit product meets
// first: that Tarnock.exe is a 32-bit GUI program for i386, needs no DLL beyond
// those every Windows has, and carries its type library (TYPELIB 1) built for
// 32-bit Windows. This machine cannot start the 32-bit program, so the file
// itself is read.
//
//   pe_guard FILE.exe     prints each finding; exit 0 when all hold, 1 if not
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

struct Image {
    std::vector<std::uint8_t> bytes;

    bool Has(std::size_t off, std::size_t n) const { return off <= bytes.size() && n <= bytes.size() - off; }
    std::uint32_t U16(std::size_t off) const { return Has(off, 2) ? bytes[off] | bytes[off + 1] << 8 : 0; }
    std::uint32_t U32(std::size_t off) const { return Has(off, 4) ? U16(off) | U16(off + 2) << 16 : 0; }
};

struct Section {
    std::uint32_t rva, fileOffset, fileSize;
};

class PeFile {
public:
    explicit PeFile(Image image) : img_(std::move(image)) {}

    // Fills the headers; false with a reason when the file is no PE image.
    bool Parse(std::string& why)
    {
        if (img_.U16(0) != 0x5A4D) {
            why = "no MZ header";
            return false;
        }
        pe_ = img_.U32(0x3C);
        if (img_.U32(pe_) != 0x00004550) {
            why = "no PE signature";
            return false;
        }
        machine_ = img_.U16(pe_ + 4);
        const std::uint32_t sections = img_.U16(pe_ + 6);
        const std::uint32_t optSize = img_.U16(pe_ + 20);
        opt_ = pe_ + 24;
        magic_ = img_.U16(opt_);
        if (magic_ != 0x10B && magic_ != 0x20B) {
            why = "unknown optional header";
            return false;
        }
        subsystem_ = img_.U16(opt_ + 68);
        // The data directories follow the fields whose size differs between PE32 and PE32+.
        dirs_ = opt_ + (magic_ == 0x10B ? 96 : 112);
        const std::size_t table = opt_ + optSize;
        for (std::uint32_t i = 0; i < sections; ++i) {
            const std::size_t s = table + i * 40;
            if (!img_.Has(s, 40)) {
                why = "section table cut short";
                return false;
            }
            sections_.push_back({img_.U32(s + 12), img_.U32(s + 20), img_.U32(s + 16)});
        }
        return true;
    }

    std::uint32_t Machine() const { return machine_; }
    bool IsPe32() const { return magic_ == 0x10B; }
    std::uint32_t Subsystem() const { return subsystem_; }

    // Names of the DLLs in the import table.
    std::vector<std::string> ImportedDlls() const
    {
        std::vector<std::string> names;
        std::size_t desc = Offset(DirectoryRva(1));
        for (; desc && img_.Has(desc, 20) && img_.U32(desc + 12) != 0; desc += 20)
            names.push_back(CString(Offset(img_.U32(desc + 12))));
        return names;
    }

    // The data of resource TYPE/ID, where TYPE is a named type; empty if none.
    std::vector<std::uint8_t> NamedResource(const std::string& type, std::uint32_t id) const
    {
        const std::size_t root = Offset(DirectoryRva(2));
        if (!root)
            return {};
        const std::size_t byType = Entry(root, root, [&](std::uint32_t name) {
            return (name & 0x80000000u) && ResourceName(root + (name & 0x7FFFFFFFu)) == type;
        });
        if (!byType)
            return {};
        const std::size_t byId = Entry(root, byType, [&](std::uint32_t name) { return name == id; });
        if (!byId)
            return {};
        // The first language.
        const std::size_t leaf = Entry(root, byId, [](std::uint32_t) { return true; });
        if (!leaf || !img_.Has(leaf, 8))
            return {};
        const std::size_t data = Offset(img_.U32(leaf));
        const std::uint32_t size = img_.U32(leaf + 4);
        if (!data || !img_.Has(data, size))
            return {};
        return std::vector<std::uint8_t>(img_.bytes.begin() + data, img_.bytes.begin() + data + size);
    }

private:
    std::uint32_t DirectoryRva(int index) const { return img_.U32(dirs_ + 8 * index); }

    // File offset of an RVA, or 0 when no section holds it.
    std::size_t Offset(std::uint32_t rva) const
    {
        if (rva == 0)
            return 0;
        for (const Section& s : sections_)
            if (rva >= s.rva && rva - s.rva < s.fileSize)
                return s.fileOffset + (rva - s.rva);
        return 0;
    }

    std::string CString(std::size_t off) const
    {
        std::string s;
        while (off && img_.Has(off, 1) && img_.bytes[off] && s.size() < 260)
            s += static_cast<char>(img_.bytes[off++]);
        return s;
    }

    // A resource name: a 16-bit length, then that many UTF-16 units (ASCII here).
    std::string ResourceName(std::size_t off) const
    {
        std::string s;
        const std::uint32_t n = img_.U16(off);
        for (std::uint32_t i = 0; i < n && img_.Has(off + 2 + 2 * i, 2); ++i)
            s += static_cast<char>(img_.U16(off + 2 + 2 * i));
        return s;
    }

    // In the resource directory at dir, the first entry whose name field
    // matches; returns the offset of what it points at (a subdirectory or a
    // data entry), or 0.
    template <class Match>
    std::size_t Entry(std::size_t root, std::size_t dir, Match match) const
    {
        const std::uint32_t count = img_.U16(dir + 12) + img_.U16(dir + 14);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t e = dir + 16 + 8 * i;
            if (!img_.Has(e, 8))
                return 0;
            if (match(img_.U32(e)))
                return root + (img_.U32(e + 4) & 0x7FFFFFFFu);
        }
        return 0;
    }

    Image img_;
    std::size_t pe_ = 0, opt_ = 0, dirs_ = 0;
    std::uint32_t machine_ = 0, magic_ = 0, subsystem_ = 0;
    std::vector<Section> sections_;
};

// DLLs that every supported Windows has. The compiler's own runtime
// (libstdc++, libgcc, winpthread) is linked in and must never appear.
const std::set<std::string> kSystemDlls = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "gdi32.dll",  "kernel32.dll",
    "msvcrt.dll",   "ole32.dll",    "oleaut32.dll", "rpcrt4.dll", "shell32.dll",
    "shlwapi.dll",  "user32.dll",   "version.dll",  "winmm.dll",  "ws2_32.dll",
};

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

int failures = 0;

void Report(bool ok, const std::string& what)
{
    std::printf("%s %s\n", ok ? "ok:  " : "FAIL:", what.c_str());
    if (!ok)
        ++failures;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pe_guard FILE.exe\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "pe_guard: cannot read %s\n", argv[1]);
        return 1;
    }
    Image img{std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})};
    PeFile pe(std::move(img));
    std::string why;
    if (!pe.Parse(why)) {
        Report(false, std::string(argv[1]) + " is no Windows program: " + why);
        return 1;
    }

    Report(pe.IsPe32(), "PE32 image (a 32-bit program), not PE32+");
    char machine[16];
    std::snprintf(machine, sizeof machine, "0x%x", static_cast<unsigned>(pe.Machine()));
    Report(pe.Machine() == 0x14C, std::string("machine i386 (0x14c), found ") + machine);
    Report(pe.Subsystem() == 2, "GUI subsystem (2), found " + std::to_string(pe.Subsystem()));

    const std::vector<std::string> dlls = pe.ImportedDlls();
    Report(!dlls.empty(), "an import table");
    for (const std::string& dll : dlls) {
        const bool system = kSystemDlls.count(Lower(dll)) == 1;
        Report(system, "imports " + dll + (system ? "" : ", which is no system DLL"));
    }

    // The type library's header: "MSFT", then at 0x14 flags whose low
    // nibble is the target system (0 Win16, 1 Win32, 2 Mac, 3 Win64).
    const std::vector<std::uint8_t> tlb = pe.NamedResource("TYPELIB", 1);
    Image lib{tlb};
    const bool msft = lib.U32(0) == 0x5446534D;
    Report(msft, "resource TYPELIB 1 holds a type library (" + std::to_string(tlb.size()) + " bytes)");
    if (msft)
        Report((lib.U32(0x14) & 0xF) == 1,
               "type library for SYS_WIN32, found system kind " + std::to_string(lib.U32(0x14) & 0xF));
    return failures == 0 ? 0 : 1;
}
