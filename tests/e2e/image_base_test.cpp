// Every game address the plugin uses is the image base plus a fixed offset.
// These tests run under two launchers, one at the default base and one linked
// far above it, and follow the plugin's patches to the addresses they end at:
// each must be the base of this run plus the game's offset.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "jump_blocks.h"
#include "simgame/sim_image.h"
#include "simgame/sim_session.h"

namespace {

template <typename T>
T ReadAt(std::uintptr_t address)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
    return value;
}

std::uintptr_t SiteAddress(std::uintptr_t offset)
{
    return sim::ImageBase() + offset;
}

// E8 rel32 at the site → a 14-byte jump entry `FF 25 00000000 <target>`;
// returns the entry's target.
std::uintptr_t FollowCall5(std::uintptr_t site)
{
    EXPECT_EQ(ReadAt<std::uint8_t>(site), 0xE8);
    std::uintptr_t entry = site + 5 + ReadAt<std::int32_t>(site + 1);
    EXPECT_EQ(ReadAt<std::uint16_t>(entry), 0x25FF);
    EXPECT_EQ(ReadAt<std::uint32_t>(entry + 2), 0u);
    return ReadAt<std::uintptr_t>(entry + 6);
}

// FF 15 rel32 at the site → an 8-byte address slot; returns the slot's content.
std::uintptr_t FollowCall6(std::uintptr_t site)
{
    EXPECT_EQ(ReadAt<std::uint16_t>(site), 0x15FF);
    std::uintptr_t slot = site + 6 + ReadAt<std::int32_t>(site + 2);
    return ReadAt<std::uintptr_t>(slot);
}

namespace gameoffset = sim::gameoffset;

class GameAddresses : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(session.StartPlugin(""), ""); }

    sim::Session session;
    sim::Host& host = session.host();
};

TEST_F(GameAddresses, TheGameImageIsTheLauncher)
{
    auto launcher = reinterpret_cast<const unsigned char*>(GetModuleHandleA(nullptr));
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(launcher);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(launcher + dos->e_lfanew);

    EXPECT_EQ(sim::ImageBase(), reinterpret_cast<std::uintptr_t>(launcher));
    // Mapped where it was linked: the launcher linked high really moves the game.
    EXPECT_EQ(sim::ImageBase(), nt->OptionalHeader.ImageBase);
}

// The stub tells the game's own call by its return address, right behind the
// call site in this run's image; the body returns to where the game called from.
TEST_F(GameAddresses, CameraMoveStubKnowsTheGamesCallAndTheBodyReturnsBehindIt)
{
    std::uintptr_t stub = FollowCall5(SiteAddress(gameoffset::kCameraUpdateCallSite));

    EXPECT_EQ(jumpblocks::BytesAt(stub, jumpblocks::kCameraMoveStubSize),
              jumpblocks::CameraMoveStub(jumpblocks::CameraMoveBodyOf(stub),
                                         SiteAddress(gameoffset::kCameraUpdateCallSiteResume)));
    EXPECT_EQ(sim::ModuleContaining(reinterpret_cast<const void*>(jumpblocks::CameraMoveBodyOf(stub))), host.Module());
    // The game's RDI and a false flag reach the game's camera update.
    sim::RegisterSnapshot after{};
    const std::uint64_t first = 0x5EED12345678ull;
    EXPECT_EQ(sim::RunCameraUpdate(first, &after), sim::CameraUpdateCalleeResult(reinterpret_cast<void*>(first), 0));
    EXPECT_EQ(after.rspAfterSite, after.rspBeforeSite);
}

// The site calls the stub, so the game resumes where its call returns,
// behind the store, wherever the image lies: the stub holds no game address.
TEST_F(GameAddresses, LookStubResumesBehindTheLookFlagStore)
{
    std::uintptr_t stub = FollowCall6(SiteAddress(gameoffset::kLookFlagSite));

    EXPECT_EQ(jumpblocks::BytesAt(stub, jumpblocks::kLookStubSize), jumpblocks::LookStub(jumpblocks::LookBodyOf(stub)));
    EXPECT_EQ(sim::ModuleContaining(reinterpret_cast<const void*>(jumpblocks::LookBodyOf(stub))), host.Module());
    sim::RegisterSnapshot snapshot{};
    EXPECT_EQ(sim::RunLookFlagStore(1, &snapshot) & 0xFF, 0u) << "the look flag is held at 0";
    EXPECT_EQ(snapshot.rspAfterSite, snapshot.rspBeforeSite);
    EXPECT_EQ(snapshot.afterSite, sim::LoadedRegisters());
}

TEST_F(GameAddresses, JumpBlocksLieWithinReachBelowTheImage)
{
    std::uintptr_t entry = SiteAddress(gameoffset::kCameraUpdateCallSite) + 5 +
                           ReadAt<std::int32_t>(SiteAddress(gameoffset::kCameraUpdateCallSite) + 1);

    EXPECT_LT(entry, sim::ImageBase());
    EXPECT_GE(entry, sim::ImageBase() - 0x78000000);
}

TEST_F(GameAddresses, ConsoleCommandIsRewrittenInTheTableAtItsOffset)
{
    std::size_t target = sim::OriginalCommandIndex(sim::kTargetCommandName);
    ASSERT_LT(target, sim::CommandRecordCount());
    auto table = reinterpret_cast<const sim::ConsoleCommandRecord*>(SiteAddress(gameoffset::kConsoleCommandTable));
    auto record = table + target;

    ASSERT_NE(record->longName, nullptr);
    EXPECT_STREQ(record->longName, "SetClvVariable");
}

TEST_F(GameAddresses, MenuSinkGoesToTheEventSourceOfTheMenuManagerGlobal)
{
    sim::World& world = sim::World::Get();
    world.ClearCalls();

    host.Send(sim::kMenuManagerReadyMessage);

    std::vector<sim::GameCall> additions = world.CallsTo(sim::GameFn::AddMenuEventSink);
    ASSERT_EQ(additions.size(), 1u);
    auto menuManager = ReadAt<std::uintptr_t>(SiteAddress(gameoffset::kMenuManager));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(additions[0].object), menuManager + sim::gamefield::kMenuEventSource);
}

}  // namespace
