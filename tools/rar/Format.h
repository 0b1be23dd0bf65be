#pragma once
// The numbers of the RAR block structure, named once for the reader, the writer and the tests.
#include <cstddef>
#include <cstdint>

namespace rar {

// RAR 1.5 - 4.x: HEAD_CRC u16, HEAD_TYPE u8, HEAD_FLAGS u16, HEAD_SIZE u16 [, ADD_SIZE u32].
namespace rar4 {

constexpr uint8_t kSignature[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr uint8_t kUsualEnd[7] = {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00};

// HEAD_TYPE
constexpr uint8_t kMarkerBlock = 0x72;
constexpr uint8_t kMainBlock = 0x73;
constexpr uint8_t kFileBlock = 0x74;
constexpr uint8_t kOldCommentBlock = 0x75;
constexpr uint8_t kOldAuthenticityBlock = 0x76;
constexpr uint8_t kOldSubBlock = 0x77;
constexpr uint8_t kOldRecoveryBlock = 0x78;
constexpr uint8_t kAuthenticitySignBlock = 0x79;
constexpr uint8_t kServiceBlock = 0x7A;
constexpr uint8_t kEndBlock = 0x7B;

// HEAD_FLAGS of any block
constexpr uint16_t kSkipIfUnknown = 0x4000;  // an unknown block with it is dropped on update
constexpr uint16_t kLongBlock = 0x8000;      // ADD_SIZE follows

// HEAD_FLAGS of the main header
constexpr uint16_t kMainVolume = 0x0001;
constexpr uint16_t kMainComment = 0x0002;  // comment inside: the CRC covers bytes 2-12 only
constexpr uint16_t kMainLock = 0x0004;
constexpr uint16_t kMainSolid = 0x0008;
constexpr uint16_t kMainAuthenticity = 0x0020;
constexpr uint16_t kMainProtect = 0x0040;         // recovery record
constexpr uint16_t kMainPassword = 0x0080;        // headers encrypted
constexpr uint16_t kMainEncryptVersion = 0x0200;  // a u8 follows the 13 bytes

// HEAD_FLAGS of file and service headers
constexpr uint16_t kFileSplitBefore = 0x0001;
constexpr uint16_t kFileSplitAfter = 0x0002;
constexpr uint16_t kFilePassword = 0x0004;
constexpr uint16_t kFileComment = 0x0008;  // old embedded comment, outside the header CRC
constexpr uint16_t kFileSolid = 0x0010;    // on a service header: it belongs to the preceding file
constexpr uint16_t kFileWindowMask = 0x00E0;
constexpr uint16_t kFileDirectory = 0x00E0;  // the whole window mask
constexpr uint16_t kFileLarge = 0x0100;      // HIGH_PACK_SIZE and HIGH_UNP_SIZE present
constexpr uint16_t kFileUnicode = 0x0200;

// HEAD_FLAGS of the end block
constexpr uint16_t kEndDataCrc = 0x0002;

// Byte offsets in the blocks
constexpr size_t kBlockHeaderSize = 7;
constexpr size_t kAddSizeAt = 7;
constexpr size_t kMainHeaderSize = 13;
constexpr size_t kMainAvPositionAt = 7;  // 6 bytes
constexpr size_t kUnpackedSizeAt = 11;
constexpr size_t kHostOsAt = 15;
constexpr size_t kUnpackVersionAt = 24;
constexpr size_t kNameSizeAt = 26;
constexpr size_t kAttributesAt = 28;
constexpr size_t kHighPackSizeAt = 32;
constexpr size_t kHighUnpackedSizeAt = 36;
constexpr size_t kNameAt = 32;
constexpr size_t kLargeNameAt = 40;
constexpr size_t kSubTypeAt = 11;  // old subblocks

constexpr uint16_t kUnixOwnerSubBlock = 0x101;
constexpr uint32_t kDosDirectory = 0x10;
constexpr uint32_t kDosArchive = 0x20;
constexpr uint8_t kStoreMethod = 0x30;

// HOST_OS
constexpr uint8_t kHostMsDos = 0;
constexpr uint8_t kHostOs2 = 1;
constexpr uint8_t kHostWin32 = 2;
constexpr uint8_t kHostUnix = 3;
constexpr uint8_t kHostMacOs = 4;
constexpr uint8_t kHostBeOs = 5;

}  // namespace rar4

// RAR 5.0: CRC32 u32, HeaderSize vint, HeaderType vint, HeaderFlags vint, ...
namespace rar5 {

constexpr uint8_t kSignature[8] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
constexpr uint8_t kUsualEnd[8] = {0x1D, 0x77, 0x56, 0x51, 0x03, 0x05, 0x04, 0x00};

// HeaderType
constexpr uint64_t kMainHeader = 1;
constexpr uint64_t kFileHeader = 2;
constexpr uint64_t kServiceHeader = 3;
constexpr uint64_t kEncryptionHeader = 4;
constexpr uint64_t kEndHeader = 5;

// HeaderFlags
constexpr uint64_t kHasExtra = 0x01;
constexpr uint64_t kHasData = 0x02;
constexpr uint64_t kSkipIfUnknown = 0x04;
constexpr uint64_t kSplitBefore = 0x08;
constexpr uint64_t kSplitAfter = 0x10;
constexpr uint64_t kChild = 0x20;  // belongs to the preceding file

// ArchiveFlags of the main header
constexpr uint64_t kArchiveVolume = 0x01;
constexpr uint64_t kArchiveVolumeNumber = 0x02;
constexpr uint64_t kArchiveSolid = 0x04;
constexpr uint64_t kArchiveRecovery = 0x08;
constexpr uint64_t kArchiveLocked = 0x10;

// Main header extra record: the locator, and its flags
constexpr uint64_t kLocatorRecord = 1;
constexpr uint64_t kLocatorQuickOpen = 0x01;
constexpr uint64_t kLocatorRecovery = 0x02;

// FileFlags
constexpr uint64_t kFileDirectory = 0x01;
constexpr uint64_t kFileTime = 0x02;
constexpr uint64_t kFileCrc = 0x04;
constexpr uint64_t kFileSizeUnknown = 0x08;

constexpr uint64_t kSolidCompression = 0x40;  // in CompressionInfo

// File header extra records
constexpr uint64_t kEncryptionRecord = 1;
constexpr uint64_t kVersionRecord = 4;

// End header flags
constexpr uint64_t kEndNotLastVolume = 0x01;

// HostOS
constexpr uint64_t kHostWindows = 0;
constexpr uint64_t kHostUnix = 1;

constexpr uint64_t kWindowsDirectory = 0x10;
constexpr uint64_t kWindowsArchive = 0x20;

}  // namespace rar5

// RAR 1.4: "RE~^", HeadSize u16 (from the signature on), Flags u8; file headers of 21 bytes
// (PackSize u32, UnpSize u32, CRC u16, HeadSize u16, time u32, attributes u8, flags u8, version u8,
// NameSize u8, method u8) and the name; no header checksum anywhere.
namespace rar14 {

constexpr uint8_t kSignature[4] = {0x52, 0x45, 0x7E, 0x5E};
constexpr size_t kMainHeaderSize = 7;
constexpr size_t kFileHeaderSize = 21;
constexpr size_t kHeadSizeAt = 10;
constexpr size_t kAttributesAt = 16;
constexpr size_t kNameSizeAt = 19;
constexpr uint8_t kDirectory = 0x10;

}  // namespace rar14

}  // namespace rar
