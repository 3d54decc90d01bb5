// Writes the game's routines as the game's compiler would: machine code with
// a prolog whose every step is noted, so that the unwind data the image's
// exception directory points to describes exactly the code that was emitted.
#pragma once

#include <xbyak/xbyak.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "sim_code_sites.h"

namespace sim {

// The system's x64 unwind operations (the low four bits of a code's second
// byte; the high four are its info).
namespace unwindop {
constexpr std::uint8_t kPushNonVolatile = 0;  // info: the register
constexpr std::uint8_t kAllocLarge = 1;       // info 0: size / 8 in the next slot
constexpr std::uint8_t kAllocSmall = 2;       // info: size / 8 - 1 (8 to 128 bytes)
constexpr std::uint8_t kSetFramePointer = 3;  // the header names the register and offset
constexpr std::uint8_t kSaveNonVolatile = 4;  // info: the register; offset / 8 in the next slot
constexpr std::uint8_t kSaveNonVolatileFar = 5;  // offset in the next two slots
constexpr std::uint8_t kSaveXmm128 = 8;       // info: the XMM register; offset / 16 in the next slot
constexpr std::uint8_t kSaveXmm128Far = 9;    // offset in the next two slots
}  // namespace unwindop

// Header flags of a piece of unwind data.
constexpr std::uint8_t kUnwindExceptionHandler = 0x1;  // UNW_FLAG_EHANDLER
constexpr std::uint8_t kUnwindUnwindHandler = 0x2;     // UNW_FLAG_UHANDLER
constexpr std::uint8_t kUnwindChainInfo = 0x4;         // UNW_FLAG_CHAININFO

[[noreturn]] void FailPlacement(const char* what);

// Distinct values with high bits set, so that a register that is lost, or
// only half kept, shows.
inline constexpr NonVolatileRegisters kRoutinePatterns = {
    0x1111222233334444,  // rbx
    0x2222333344445555,  // rbp
    0x3333444455556666,  // rsi
    0x4444555566667777,  // rdi (the look routine; the camera routine takes it as argument)
    0x5555666677778888,  // r12
    0x66667777888899AA,  // r13
    0x777788889999AABB,  // r14
    0x8888999AAAABBBBC,  // r15
};

// Places the look routine (sim_look_routine.cpp), its caller, their unwind
// data and the handler the routine's data may name; part of PlaceCodeSites.
void PlaceLookCode();

class RoutineBuilder : public Xbyak::CodeGenerator {
public:
    explicit RoutineBuilder(unsigned char* buffer) : Xbyak::CodeGenerator(4096, buffer) {}

    // --- Prolog steps, each noted for the unwind data -----------------------------------

    void PushNonVolatile(const Xbyak::Reg64& saved)
    {
        push(saved);
        Note(unwindop::kPushNonVolatile, RegisterNumber(saved));
    }

    // sub rsp, size: the small form up to 128 bytes, the large one above.
    void Allocate(std::uint32_t size)
    {
        sub(rsp, size);
        if (size <= 128) {
            Note(unwindop::kAllocSmall, static_cast<std::uint8_t>(size / 8 - 1));
        } else {
            Note(unwindop::kAllocLarge, 0, {static_cast<std::uint16_t>(size / 8)});
        }
    }

    // mov [rsp+offset], saved; the far form takes the offset whole.
    void SaveNonVolatile(const Xbyak::Reg64& saved, std::uint32_t offset, bool farForm = false)
    {
        mov(ptr[rsp + offset], saved);
        if (farForm) {
            Note(unwindop::kSaveNonVolatileFar, RegisterNumber(saved), Halves(offset));
        } else {
            Note(unwindop::kSaveNonVolatile, RegisterNumber(saved), {static_cast<std::uint16_t>(offset / 8)});
        }
    }

    // movaps [rsp+offset], saved (offset a multiple of 16).
    void SaveXmm(const Xbyak::Xmm& saved, std::uint32_t offset, bool farForm = false)
    {
        movaps(ptr[rsp + offset], saved);
        const auto number = static_cast<std::uint8_t>(saved.getIdx());
        if (farForm) {
            Note(unwindop::kSaveXmm128Far, number, Halves(offset));
        } else {
            Note(unwindop::kSaveXmm128, number, {static_cast<std::uint16_t>(offset / 16)});
        }
    }

    // lea frame, [rsp+offset]: the frame register from here on; offset a
    // multiple of 16, at most 240.
    void SetFramePointer(const Xbyak::Reg64& frame, std::uint32_t offset)
    {
        lea(frame, ptr[rsp + offset]);
        frameRegister_ = static_cast<std::uint8_t>(RegisterNumber(frame) | (offset / 16) << 4);
        Note(unwindop::kSetFramePointer, 0);
    }

    // --- Unwind data -------------------------------------------------------------------

    std::size_t NoteCount() const { return notes_.size(); }

    // The unwind data of notes [first, last) as one piece: version 1,
    // `flags`, the prolog's length up to the last of them, the codes latest
    // first, padded to an even number of slots. With no notes at all, the
    // data of a function that keeps no frame.
    std::vector<unsigned char> UnwindDataOf(std::size_t first, std::size_t last, std::uint8_t flags) const
    {
        std::vector<unsigned char> codes;
        for (std::size_t i = last; i > first; --i) {
            const Code& code = notes_[i - 1];
            codes.push_back(code.end);
            codes.push_back(code.operation);
            for (std::uint16_t extra : code.extra) {
                codes.push_back(static_cast<unsigned char>(extra));
                codes.push_back(static_cast<unsigned char>(extra >> 8));
            }
        }
        const unsigned char prologEnd = last > first ? notes_[last - 1].end : 0;
        std::vector<unsigned char> data = {static_cast<unsigned char>(1 | flags << 3), prologEnd,
                                           static_cast<unsigned char>(codes.size() / 2), frameRegister_};
        data.insert(data.end(), codes.begin(), codes.end());
        if (data.size() % 4 != 0) {
            data.insert(data.end(), {0, 0});
        }
        return data;
    }

    std::vector<unsigned char> UnwindData() const { return UnwindDataOf(0, NoteCount(), 0); }

    static void AppendU32(std::vector<unsigned char>& data, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }

    // --- Register values ---------------------------------------------------------------

    // Loads `values` into the non-volatile registers, but RBP when
    // `keepRbp` (a frame register) and RDI when `keepRdi` (an argument).
    void LoadRegisters(const NonVolatileRegisters& values, bool keepRbp, bool keepRdi)
    {
        mov(rbx, values.rbx);
        if (!keepRbp) mov(rbp, values.rbp);
        mov(rsi, values.rsi);
        if (!keepRdi) mov(rdi, values.rdi);
        mov(r12, values.r12);
        mov(r13, values.r13);
        mov(r14, values.r14);
        mov(r15, values.r15);
    }

    // Stores the non-volatile registers at [to + offset].
    void StoreRegisters(const Xbyak::Reg64& to, std::size_t offset)
    {
        mov(ptr[to + offset + offsetof(NonVolatileRegisters, rbx)], rbx);
        mov(ptr[to + offset + offsetof(NonVolatileRegisters, rbp)], rbp);
        mov(ptr[to + offset + offsetof(NonVolatileRegisters, rsi)], rsi);
        mov(ptr[to + offset + offsetof(NonVolatileRegisters, rdi)], rdi);
        mov(ptr[to + offset + offsetof(NonVolatileRegisters, r12)], r12);
        mov(ptr[to + offset + offsetof(NonVolatileRegisters, r13)], r13);
        mov(ptr[to + offset + offsetof(NonVolatileRegisters, r14)], r14);
        mov(ptr[to + offset + offsetof(NonVolatileRegisters, r15)], r15);
    }

    // XMM6-XMM15 from the table at `table` (an absolute address), through RAX.
    void LoadXmm(std::uintptr_t table)
    {
        mov(rax, table);
        for (std::size_t i = 0; i < kNonVolatileXmmCount; ++i) {
            movdqu(Xbyak::Xmm(static_cast<int>(6 + i)), ptr[rax + 16 * i]);
        }
    }

    void StoreXmm(const Xbyak::Reg64& to, std::size_t offset)
    {
        for (std::size_t i = 0; i < kNonVolatileXmmCount; ++i) {
            movdqu(ptr[to + offset + 16 * i], Xbyak::Xmm(static_cast<int>(6 + i)));
        }
    }

    // --- Placement ---------------------------------------------------------------------

    // No-operations up to `siteOffset` within the routine.
    void PadTo(std::size_t siteOffset)
    {
        if (getSize() > siteOffset) {
            FailPlacement("a routine's code before its site outgrew the room before the site");
        }
        while (getSize() < siteOffset) {
            nop();
        }
    }

    // A call rel32 to `target`, the routine starting at `routineStart`.
    void CallRel32(std::uintptr_t routineStart, std::uintptr_t target)
    {
        const std::uintptr_t next = routineStart + getSize() + 5;
        const auto displacement = static_cast<std::int64_t>(target - next);
        if (displacement < INT32_MIN || displacement > INT32_MAX) {
            FailPlacement("a routine's callee out of reach of a 32-bit call");
        }
        db(0xE8);
        dd(static_cast<std::uint32_t>(displacement));
    }

    std::vector<unsigned char> Bytes(std::size_t longest) const
    {
        if (getSize() > longest) {
            FailPlacement("a routine outgrew the length its exception directory entry gives");
        }
        return std::vector<unsigned char>(getCode(), getCode() + getSize());
    }

private:
    struct Code {
        unsigned char end;        // the prolog offset right behind the instruction
        unsigned char operation;  // operation | info << 4
        std::vector<std::uint16_t> extra;
    };

    static std::uint8_t RegisterNumber(const Xbyak::Reg64& reg) { return static_cast<std::uint8_t>(reg.getIdx()); }

    static std::vector<std::uint16_t> Halves(std::uint32_t value)
    {
        return {static_cast<std::uint16_t>(value), static_cast<std::uint16_t>(value >> 16)};
    }

    void Note(std::uint8_t operation, std::uint8_t info, std::vector<std::uint16_t> extra = {})
    {
        if (getSize() > 0xFF) {
            FailPlacement("a routine's prolog outgrew the 255 bytes unwind data can describe");
        }
        notes_.push_back(Code{static_cast<unsigned char>(getSize()), static_cast<unsigned char>(operation | info << 4),
                              std::move(extra)});
    }

    std::vector<Code> notes_;
    std::uint8_t frameRegister_ = 0;
};

}  // namespace sim
