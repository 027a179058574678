// Each build of this test carries another version resource (or none) and is
// told what its own version reads as.

#include "common/ownversion.h"
#include "wincheck.h"

#if !defined(EXPECTED_VERSION) && !defined(EXPECT_NO_VERSION_INFORMATION)
#error "the build names the expected version"
#endif

int main() {
    return RunWinTests({
        {"own file version",
         [] {
             const std::optional<std::string> version = OwnFileVersion();
#ifdef EXPECT_NO_VERSION_INFORMATION
             WIN_CHECK(!version.has_value());
#else
             WIN_CHECK(version.has_value());
             WIN_CHECK_EQ(*version, std::string(EXPECTED_VERSION));
#endif
         }},
        {"caption",
         [] {
#ifdef EXPECT_NO_VERSION_INFORMATION
             WIN_CHECK_EQ(CaptionWithVersion("ZELMORA"), std::string("ZELMORA"));
#else
             WIN_CHECK_EQ(CaptionWithVersion("ZELMORA"),
                          "ZELMORA " + std::string(EXPECTED_VERSION));
#endif
         }},
    });
}
