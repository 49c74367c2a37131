// The IPP raster image: an image of one or more channels of sample rows, built in memory and, when
// it is taller than the rows it holds in memory, paged against a spool file "~IPPnnnn.tmp" in the
// current directory; saved as an IPP image file. The diagnostics' dye-row image is its only user.
#pragma once

#include <windows.h>

#pragma pack(push, 1)

// The file's header, exactly as written (little-endian).
struct IppHeader {
  WORD magic;       // 0xABCD
  LONG width;       // pixels per row at the finest horizontal resolution
  LONG height;      // rows at the finest vertical resolution
  LONG colourType;  // 1 black only, 4 black, cyan, magenta, yellow, 0 other sets
  LONG channelCount;
  LONG headerSize;       // 46
  LONG organisation;     // 2: rows of samples
  LONG pixelDataOffset;  // 46 + 20 x channel count
  LONG extraDataSize;
  LONG extraDataOffset;
  LONG integerTableCount;
  LONG integerTableOffset;
};

// One channel, directly after the header in channel order.
struct ChannelRecord {
  LONG levels;       // sample values; 256 for 8-bit samples
  LONG xResolution;  // dots per inch
  LONG yResolution;
  LONG colorant;  // 4 black, 5 cyan, 6 magenta, 7 yellow
  LONG strength;  // percent: 100, 50 for the light dyes
};

#pragma pack(pop)

static_assert(sizeof(IppHeader) == 46);
static_assert(sizeof(ChannelRecord) == 20);

constexpr WORD kIppMagic = 0xABCD;
constexpr LONG kIppHeaderSize = 46;
constexpr LONG kIppRowsOfSamples = 2;
constexpr LONG kIppColourBlack = 1;
constexpr LONG kIppColourKCMY = 4;
constexpr LONG kIppColourOther = 0;
// The channel counts that creation forces for the colour types with a fixed set.
constexpr LONG kIppBlackChannelCount = 1;
constexpr LONG kIppKCMYChannelCount = 4;
// The colorants of the channel records.
constexpr LONG kIppColorantBlack = 4;
constexpr LONG kIppColorantCyan = 5;
constexpr LONG kIppColorantMagenta = 6;
constexpr LONG kIppColorantYellow = 7;
// Where the pixel data begins: directly after the header and the channel records.
constexpr LONG IppPixelDataOffset(LONG channel_count) {
  return kIppHeaderSize + static_cast<LONG>(sizeof(ChannelRecord)) * channel_count;
}
// The size of a spool or image name buffer, terminator included.
constexpr DWORD kIppNameSize = 260;

// A growable array in a movable global memory block; append grows it by one zero-filled element.
struct IppList {
  DWORD count;
  HGLOBAL block;
};

struct IppObject;

// --- The image functions (1 or an address: success; 0 or NULL: failure) ------------------------

// A new image of width x height with the channel records (in, channel_count of them, stored
// unchanged), holding rows_in_memory row groups in memory (0 or fewer: all of them); taller images
// are spooled. NULL when memory runs out, the layout is unusable or the spool file cannot be made.
IppObject* IppCreate(LONG width, LONG height, LONG organisation, LONG colour_type, LONG channel_count,
                     const ChannelRecord* channels, LONG rows_in_memory);
// The first byte of row group y of channel c (sub-row and plane 0 only); pages the band of a spooled
// image. NULL for a row outside the image or when paging fails.
BYTE* IppRowPointer(IppObject* image, LONG y, LONG channel, LONG sub_row, LONG plane);
// Writes the image to path (created or emptied). 1, or 0 with no partial file left at path.
int IppSaveAs(IppObject* image, const char* path);
// IppClear, then frees the object.
void IppDestroy(IppObject* image);
// Frees every buffer and list, closes and deletes the spool file, zeroes header and layout.
void IppClear(IppObject* image);
// The layout of the channel records; allocates the band, the row starts and (spooled) the snapshot.
// 0 when the records give no usable layout or memory runs out.
int IppComputeLayout(IppObject* image);
// The first spool name with the extension (in) that no file has in the current directory, into
// name (out, kIppNameSize characters). 0 when all 10000 numbers are taken or the path is too long.
int IppMakeTempName(const char* extension, char* name);
// output (out, kIppNameSize) = directory, "\" unless it ends in one, file name, "." unless the
// extension begins with one, extension; NULL parts are left out. 0 when it does not fit.
int IppJoinPath(const char* directory, const char* file_name, const char* extension, char* output);
// Copies the file source to target (overwritten). 1, or 0 with no partial target left.
int IppCopyFile(const char* source, const char* target);
// Deletes the file. 1 when it was there to delete.
int IppDeleteFile(const char* path);

// Read accessors: the fields as stored; IppRowGroups is the number of row groups.
LONG IppWidth(const IppObject* image);
LONG IppRowGroups(const IppObject* image);
LONG IppColourType(const IppObject* image);
LONG IppOrganisation(const IppObject* image);
LONG IppChannelCount(const IppObject* image);
LONG IppChannelLevels(const IppObject* image, LONG channel);
LONG IppChannelXRes(const IppObject* image, LONG channel);
LONG IppChannelYRes(const IppObject* image, LONG channel);
LONG IppChannelColorant(const IppObject* image, LONG channel);
LONG IppChannelStrength(const IppObject* image, LONG channel);
LONG IppChannelRowBytes(const IppObject* image, LONG channel);
// The spool file's name while the image is spooled, else NULL (for tests and the diagnostics).
const char* IppSpoolName(const IppObject* image);

// --- The holder ----------------------------------------------------------------------------------

// Owns at most one image object.
class IppImage {
public:
  IppImage() = default;
  IppImage(LONG width, LONG height, LONG organisation, LONG colour_type, LONG channel_count,
           const ChannelRecord* channels, LONG rows_in_memory);
  ~IppImage() { Release(); }
  IppImage(const IppImage&) = delete;
  IppImage& operator=(const IppImage&) = delete;

  // Releases any held image, then makes a new one. 1 when an image is held afterwards.
  int Create(LONG width, LONG height, LONG organisation, LONG colour_type, LONG channel_count,
             const ChannelRecord* channels, LONG rows_in_memory);
  // IppSaveAs on the held image; 0 when none is held.
  int SaveAs(const char* path);
  // Destroys the held image, if any.
  // NOTE: Free forgets the image as Release does, so a later Release or the destructor cannot
  // destroy it a second time.
  void Free() { Release(); }
  void Release();
  IppObject* Image() const { return image_; }

private:
  IppObject* image_ = NULL;
};
