// The IPP raster image: layout, band paging against the spool file, saving and copying. All memory
// is in movable, zero-filled global blocks locked for the object's life; files go through the
// Windows file calls. Nothing here keeps state outside the object, so images on several threads
// can live at once.
#include "htipp.h"

#include <cstring>

namespace {

// Bytes per _lread or _lwrite call and the size of each copy buffer; the loops below split larger
// transfers into pieces of at most this size.
constexpr DWORD kCopyChunk = 32767;
// Spool numbers 0 to 9999 are tried, which the four digits written by SpoolFileName cover exactly.
constexpr DWORD kSpoolNumbers = 10000;
constexpr LONG kMaxChannels = 256;
// Each size derived in IppComputeLayout is checked against this before it is cast to a LONG or
// DWORD.
constexpr unsigned long long kMaxFileBytes = 0x7FFFFFFFull;  // file offsets are signed 32-bit

// A locked global block.
struct IppBlock {
  HGLOBAL handle;
  BYTE* data;
};

// Allocates a zero-filled movable block and keeps it locked until FreeBlock; a request of 0 bytes
// gets 1 byte so the handle is still non-NULL. On failure handle is NULL and data is left as it
// was.
bool AllocateBlock(IppBlock* block, DWORD bytes) {
  block->handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes == 0 ? 1 : bytes);
  if (block->handle == NULL) return false;
  block->data = static_cast<BYTE*>(GlobalLock(block->handle));
  if (block->data == NULL) {
    GlobalFree(block->handle);
    block->handle = NULL;
    return false;
  }
  return true;
}

// Unlocks before freeing because AllocateBlock left the block locked; calling it again on a freed
// block does nothing, since the handle is then NULL.
void FreeBlock(IppBlock* block) {
  if (block->handle != NULL) {
    GlobalUnlock(block->handle);
    GlobalFree(block->handle);
  }
  block->handle = NULL;
  block->data = NULL;
}

// Appends one element of size bytes (in) to list; false when memory runs out (the list is kept).
bool ListAppend(IppList* list, const void* element, DWORD size) {
  // Each append builds a new block of count + 1 elements, copies the old contents and frees the
  // old block, so size must be the same on every call for one list.
  const DWORD old_bytes = list->count * size;
  HGLOBAL grown = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, old_bytes + size);
  if (grown == NULL) return false;
  BYTE* target = static_cast<BYTE*>(GlobalLock(grown));
  if (target == NULL) {
    GlobalFree(grown);
    return false;
  }
  if (list->block != NULL) {
    const BYTE* source = static_cast<const BYTE*>(GlobalLock(list->block));
    if (source == NULL) {
      GlobalUnlock(grown);
      GlobalFree(grown);
      return false;
    }
    std::memcpy(target, source, old_bytes);
    GlobalUnlock(list->block);
    GlobalFree(list->block);
  }
  // A NULL element leaves the new slot zero-filled from GMEM_ZEROINIT.
  if (element != NULL) std::memcpy(target + old_bytes, element, size);
  // List blocks stay unlocked between calls, unlike an IppBlock, so every access locks and unlocks
  // again.
  GlobalUnlock(grown);
  list->block = grown;
  ++list->count;
  return true;
}

// Copies element index of size bytes into out; false when it is not there.
bool ListRead(const IppList* list, DWORD index, DWORD size, void* out) {
  if (list->block == NULL || index >= list->count) return false;
  const BYTE* data = static_cast<const BYTE*>(GlobalLock(list->block));
  if (data == NULL) return false;
  // The offset is index times size, so the same size as at append time is needed.
  std::memcpy(out, data + index * size, size);
  GlobalUnlock(list->block);
  return true;
}

bool ListAppendLong(IppList* list, LONG value) {
  return ListAppend(list, &value, sizeof value);
}

// Returns 0 both for a stored 0 and for a negative or missing index; callers cannot tell the two
// apart.
LONG ListLong(const IppList* list, LONG index) {
  LONG value = 0;
  if (index < 0 || !ListRead(list, static_cast<DWORD>(index), sizeof value, &value)) return 0;
  return value;
}

void ListFree(IppList* list) {
  if (list->block != NULL) GlobalFree(list->block);
  list->block = NULL;
  list->count = 0;
}

// Maps an invalid Win32 handle to HFILE_ERROR and otherwise passes the handle value on as an HFILE
// for the _l file calls.
HFILE HfileOf(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? HFILE_ERROR
                                        : static_cast<HFILE>(reinterpret_cast<ULONG_PTR>(handle));
}

bool WriteAll(HFILE file, const void* data, DWORD bytes) {
  const char* at = static_cast<const char*>(data);
  while (bytes > 0) {
    const UINT chunk = bytes > kCopyChunk ? kCopyChunk : bytes;
    // Any short count, HFILE_ERROR included, fails the whole write.
    if (_lwrite(file, at, chunk) != chunk) return false;
    at += chunk;
    bytes -= chunk;
  }
  return true;
}

bool ReadAll(HFILE file, void* data, DWORD bytes) {
  BYTE* at = static_cast<BYTE*>(data);
  while (bytes > 0) {
    const UINT chunk = bytes > kCopyChunk ? kCopyChunk : bytes;
    // A read past the end of the file returns fewer bytes and so fails; nothing here zero-fills
    // the rest.
    if (_lread(file, at, chunk) != chunk) return false;
    at += chunk;
    bytes -= chunk;
  }
  return true;
}

bool SeekTo(HFILE file, DWORD offset) {
  // Origin 0 counts from the start of the file; success means _llseek reports exactly the
  // requested offset, which fits a LONG because kMaxFileBytes bounds every offset.
  return _llseek(file, static_cast<LONG>(offset), 0) == static_cast<LONG>(offset);
}

// Copies everything from source (positioned at its start) to target, checking each step.
bool CopyOpenFile(HFILE source, HFILE target, BYTE* buffer) {
  for (;;) {
    const UINT got = _lread(source, buffer, kCopyChunk);
    // HFILE_ERROR seen as a UINT is all ones, so it is tested before the 0 that means end of file.
    if (got == static_cast<UINT>(HFILE_ERROR)) return false;
    if (got == 0) return true;
    if (_lwrite(target, reinterpret_cast<const char*>(buffer), got) != got) return false;
  }
}

// "~IPP" and the number as four decimal digits.
void SpoolFileName(DWORD number, char* name) {
  // Digits are written from the last place back, each taking number % 10: number 42 gives
  // "~IPP0042".
  std::memcpy(name, "~IPP", 4);
  for (int digit = 3; digit >= 0; --digit) {
    name[4 + digit] = static_cast<char>('0' + number % 10);
    number /= 10;
  }
  // The caller's buffer needs 9 bytes: 8 characters and the terminator.
  name[8] = 0;
}

// The current directory into directory (out, kIppNameSize); false when it does not fit.
bool CurrentDirectory(char* directory) {
  // GetCurrentDirectoryA returns the length without the terminator when the path fits, the larger
  // size it would need when it does not, and 0 on failure, so only 1 to kIppNameSize - 1 is
  // accepted.
  const DWORD length = GetCurrentDirectoryA(kIppNameSize, directory);
  return length != 0 && length < kIppNameSize;
}

bool NameIsTaken(const char* name) {
  // Any failure other than file-not-found, such as a missing path or denied access, counts as
  // taken, so that name is not offered.
  if (GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND;
}

}  // namespace

// The image object lives in its own locked global block, self, so IppDestroy can free it. Every
// field from maxX on is derived by IppComputeLayout. band holds rowsInMemory row groups of stride
// bytes, starting at row group firstRowGroup, and snapshot is the band as last read or written.
struct IppObject {
  HGLOBAL self;
  IppHeader header;
  IppList channels;
  IppBlock band;
  IppBlock rowStarts;  // BYTE* per channel and sub-row, into the band's first row group
  IppBlock snapshot;
  char spoolName[kIppNameSize];
  // spooled is TRUE when the band holds fewer row groups than the image; fileOpen tells whether
  // file is a live spool handle.
  BOOL spooled;
  BOOL fileOpen;
  HFILE file;
  // Index of the row group held at the start of band; it is set to rowGroups after a failed read,
  // so any row then reads again.
  LONG firstRowGroup;
  LONG rowsInMemory;
  LONG maxX;
  LONG maxY;
  // Largest yResolution divided by the smallest; one row group spans this many rows of height.
  LONG ratio;
  LONG rowGroups;
  // Bytes of one row group across all channels and their sub-rows.
  LONG stride;
  // Per-channel values, indexed by channel: sub-rows per row group, bits per sample, plane count
  // (1 for each channel here) and padded row bytes.
  IppList subRows;
  IppList bits;
  IppList planes;
  IppList rowBytes;
};

namespace {

DWORD BandBytes(const IppObject* image) {
  // The size of band and snapshot, counting any rows past the image end in the last band.
  return static_cast<DWORD>(image->rowsInMemory) * static_cast<DWORD>(image->stride);
}

// The row groups of the band that lie inside the image.
DWORD BandRowsInImage(const IppObject* image) {
  // Example: with 500 row groups and a band of 100 starting at 450, only 50 rows are real, so
  // reads and writes stop there.
  const LONG rows = image->rowGroups - image->firstRowGroup;
  return static_cast<DWORD>(rows < image->rowsInMemory ? rows : image->rowsInMemory);
}

DWORD RowGroupOffset(const IppObject* image, LONG row_group) {
  return static_cast<DWORD>(image->header.pixelDataOffset) +
         static_cast<DWORD>(row_group) * static_cast<DWORD>(image->stride);
}

bool BandChanged(const IppObject* image) {
  // A byte-wise compare of the whole band; an unchanged band costs no file write.
  return std::memcmp(image->band.data, image->snapshot.data, BandBytes(image)) != 0;
}

// Writes the band back at its place when it differs from its snapshot.
bool WriteBackBand(IppObject* image) {
  if (!BandChanged(image)) return true;
  const DWORD bytes = BandRowsInImage(image) * static_cast<DWORD>(image->stride);
  if (!SeekTo(image->file, RowGroupOffset(image, image->firstRowGroup))) return false;
  if (!WriteAll(image->file, image->band.data, bytes)) return false;
  // The snapshot is refreshed only after a full write, so after a failed write the band still
  // counts as changed.
  std::memcpy(image->snapshot.data, image->band.data, BandBytes(image));
  return true;
}

bool WriteHeaderAndChannels(IppObject* image, HFILE file) {
  // Both fields are reset from the channel count before writing, so the pixel data follows
  // directly after the records.
  image->header.headerSize = kIppHeaderSize;
  image->header.pixelDataOffset = IppPixelDataOffset(image->header.channelCount);
  if (!WriteAll(file, &image->header, sizeof image->header)) return false;
  for (LONG channel = 0; channel < image->header.channelCount; ++channel) {
    ChannelRecord record;
    if (!ListRead(&image->channels, static_cast<DWORD>(channel), sizeof record, &record)) return false;
    if (!WriteAll(file, &record, sizeof record)) return false;
  }
  return true;
}

// Creates the spool file exclusively under the first free number: no other process can take the
// name between the test and the creation, a link of that name is never followed, and no one else
// may open the file while it lives. It goes with its last handle, so no spool file outlives its
// image.
bool CreateSpoolFile(IppObject* image) {
  char directory[kIppNameSize];
  if (!CurrentDirectory(directory)) return false;
  // A name that already exists, is refused (for instance a directory) or is held open elsewhere
  // moves the search to the next number; any other error ends it.
  for (DWORD number = 0; number < kSpoolNumbers; ++number) {
    char file_name[9];
    SpoolFileName(number, file_name);
    if (!IppJoinPath(directory, file_name, "tmp", image->spoolName)) return false;
    const HANDLE handle = CreateFileA(image->spoolName, GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_NEW,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, NULL);
    if (handle != INVALID_HANDLE_VALUE) {
      image->file = HfileOf(handle);
      image->fileOpen = TRUE;
      image->spooled = TRUE;
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED &&
        error != ERROR_SHARING_VIOLATION)
      return false;
  }
  // All 10000 numbers were in use: the name is cleared so that IppSpoolName, which checks only
  // spooled, shows no name for a file never made.
  image->spoolName[0] = 0;
  return false;
}

// The spool file's header, records and zero-filled row groups, band after band.
bool FillSpoolFile(IppObject* image) {
  if (!WriteHeaderAndChannels(image, image->file)) return false;
  // The header and records end exactly at pixelDataOffset; the seek confirms the position before
  // the rows follow.
  if (!SeekTo(image->file, static_cast<DWORD>(image->header.pixelDataOffset))) return false;
  // The band is still all zero from its allocation and serves as the source of zeros. Example: 450
  // row groups with 100 in memory write 100, 100, 100, 100 and then 50 row groups.
  for (LONG row = 0; row < image->rowGroups; row += image->rowsInMemory) {
    const LONG rows =
        image->rowGroups - row < image->rowsInMemory ? image->rowGroups - row : image->rowsInMemory;
    if (!WriteAll(image->file, image->band.data,
                  static_cast<DWORD>(rows) * static_cast<DWORD>(image->stride)))
      return false;
  }
  // The zero band and zero snapshot now match file rows from 0 on, so the first page-out finds
  // nothing changed.
  image->firstRowGroup = 0;
  return true;
}

// Smallest bit count whose range holds levels, at least 1 and at most 31: 2 levels give 1 bit, 3
// give 2 and 256 give 8.
DWORD BitsOf(LONG levels) {
  DWORD bits = 1;
  while (bits < 31 && (1ll << bits) < levels) ++bits;
  return bits;
}

}  // namespace

IppObject* IppCreate(LONG width, LONG height, LONG organisation, LONG colour_type, LONG channel_count,
                     const ChannelRecord* channels, LONG rows_in_memory) {
  // The fixed colour types override channel_count, so channels must hold at least 1 or 4 records
  // for them.
  if (colour_type == kIppColourBlack) channel_count = kIppBlackChannelCount;
  if (colour_type == kIppColourKCMY) channel_count = kIppKCMYChannelCount;
  if (channels == NULL || channel_count < 1 || channel_count > kMaxChannels) return NULL;
  // Only the rows-of-samples organisation is built.
  if (organisation != kIppRowsOfSamples || width < 1 || height < 1) return NULL;
  // GMEM_ZEROINIT starts every list, block, flag and counter empty, which lets IppDestroy clean up
  // after a failure at any later step.
  HGLOBAL self = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(IppObject));
  if (self == NULL) return NULL;
  IppObject* image = static_cast<IppObject*>(GlobalLock(self));
  if (image == NULL) {
    GlobalFree(self);
    return NULL;
  }
  image->self = self;
  // The zero from allocation is replaced with HFILE_ERROR to mark that no file is open.
  image->file = HFILE_ERROR;
  image->header.magic = kIppMagic;
  image->header.width = width;
  image->header.height = height;
  image->header.organisation = organisation;
  image->header.colourType = colour_type;
  image->header.channelCount = channel_count;
  image->header.headerSize = kIppHeaderSize;
  image->header.pixelDataOffset = IppPixelDataOffset(channel_count);
  for (LONG channel = 0; channel < channel_count; ++channel) {
    if (!ListAppend(&image->channels, &channels[channel], sizeof(ChannelRecord))) {
      IppDestroy(image);
      return NULL;
    }
  }
  // Stored as given; IppComputeLayout turns 0, negative or too large values into the full count
  // and sets spooled from the result.
  image->rowsInMemory = rows_in_memory;
  if (!IppComputeLayout(image)) {
    IppDestroy(image);
    return NULL;
  }
  // spooled was just set by IppComputeLayout; only an image whose band is smaller than it gets a
  // spool file.
  if (image->spooled && (!CreateSpoolFile(image) || !FillSpoolFile(image))) {
    IppDestroy(image);
    return NULL;
  }
  return image;
}

int IppComputeLayout(IppObject* image) {
  if (image == NULL) return 0;
  // Any earlier layout is freed first, so the layout can be computed again on a live image; the
  // channel records are kept.
  ListFree(&image->subRows);
  ListFree(&image->bits);
  ListFree(&image->planes);
  ListFree(&image->rowBytes);
  FreeBlock(&image->band);
  FreeBlock(&image->rowStarts);
  FreeBlock(&image->snapshot);
  const LONG count = image->header.channelCount;
  LONG max_x = 0, min_y = 0, max_y = 0;
  for (LONG channel = 0; channel < count; ++channel) {
    ChannelRecord record;
    if (!ListRead(&image->channels, static_cast<DWORD>(channel), sizeof record, &record)) return 0;
    // Levels or resolutions below 1 give no layout; a zero resolution would also divide by zero
    // below.
    if (record.levels < 1 || record.xResolution < 1 || record.yResolution < 1) return 0;
    if (record.xResolution > max_x) max_x = record.xResolution;
    if (record.yResolution > max_y) max_y = record.yResolution;
    if (min_y == 0 || record.yResolution < min_y) min_y = record.yResolution;
  }
  image->maxX = max_x;
  image->maxY = max_y;
  // Example: channels of 600 x 600 and 300 x 300 dpi give max_x 600, max_y 600, min_y 300 and
  // ratio 2; a height of 1001 then gives 500 row groups, the integer division dropping the last
  // row.
  image->ratio = max_y / min_y;
  image->rowGroups = image->header.height / image->ratio;
  if (image->rowGroups < 1) return 0;
  unsigned long long stride = 0;
  DWORD row_starts = 0;
  for (LONG channel = 0; channel < count; ++channel) {
    ChannelRecord record;
    if (!ListRead(&image->channels, static_cast<DWORD>(channel), sizeof record, &record)) return 0;
    // Sub-rows per row group: 2 for the 600 dpi channel of the example, 1 for the 300 dpi channel.
    const LONG sub_rows = record.yResolution / min_y;
    const DWORD bits = BitsOf(record.levels);
    // This channel's pixels: the width scaled by xResolution / max_x and rounded up. Width 100
    // gives 100 at 600 dpi and (30000 + 599) / 600 = 50 at 300 dpi.
    const unsigned long long pixels = (static_cast<unsigned long long>(image->header.width) *
                                           static_cast<unsigned long long>(record.xResolution) +
                                       static_cast<unsigned long long>(max_x) - 1) /
                                      static_cast<unsigned long long>(max_x);
    // Bits rounded up to bytes, then up to a multiple of 4: 100 one-bit pixels take 13 bytes,
    // padded to 16; 50 take 7, padded to 8.
    const unsigned long long row_bytes = ((pixels * bits + 7) / 8 + 3) & ~3ull;
    if (row_bytes > kMaxFileBytes) return 0;
    if (!ListAppendLong(&image->subRows, sub_rows) ||
        !ListAppendLong(&image->bits, static_cast<LONG>(bits)) || !ListAppendLong(&image->planes, 1) ||
        !ListAppendLong(&image->rowBytes, static_cast<LONG>(row_bytes)))
      return 0;
    // The example's stride is 2 x 16 + 1 x 8 = 40 bytes, with 3 row starts.
    stride += static_cast<unsigned long long>(sub_rows) * row_bytes;
    row_starts += static_cast<DWORD>(sub_rows);
    if (stride > kMaxFileBytes) return 0;
  }
  if (stride == 0) return 0;
  image->stride = static_cast<LONG>(stride);
  const unsigned long long pixel_bytes = stride * static_cast<unsigned long long>(image->rowGroups);
  // The whole file, header included, must stay within signed 32-bit offsets for SeekTo.
  if (pixel_bytes + static_cast<unsigned long long>(image->header.pixelDataOffset) > kMaxFileBytes) return 0;
  // Asking for no rows, or for more than there are, holds them all.
  if (image->rowsInMemory <= 0 || image->rowsInMemory > image->rowGroups)
    image->rowsInMemory = image->rowGroups;
  // Only a band smaller than the image is paged; with all rows in memory there is no spool file
  // and no snapshot.
  image->spooled = image->rowsInMemory < image->rowGroups ? TRUE : FALSE;
  const unsigned long long band_bytes = stride * static_cast<unsigned long long>(image->rowsInMemory);
  if (band_bytes > kMaxFileBytes) return 0;
  if (!AllocateBlock(&image->band, static_cast<DWORD>(band_bytes))) return 0;
  if (!AllocateBlock(&image->rowStarts, row_starts * sizeof(BYTE*))) return 0;
  // Row starts lie in channel order and, within a channel, in sub-row order, each row_bytes after
  // the previous, all inside the band's first row group; row group y of a start lies y x stride
  // further on.
  BYTE** starts = reinterpret_cast<BYTE**>(image->rowStarts.data);
  BYTE* at = image->band.data;
  DWORD next = 0;
  for (LONG channel = 0; channel < count; ++channel) {
    const LONG sub_rows = ListLong(&image->subRows, channel);
    const LONG row_bytes = ListLong(&image->rowBytes, channel);
    for (LONG sub_row = 0; sub_row < sub_rows; ++sub_row) {
      starts[next++] = at;
      at += row_bytes;
    }
  }
  // The snapshot starts zero like the band, matching the zero-filled spool file.
  if (image->spooled && !AllocateBlock(&image->snapshot, static_cast<DWORD>(band_bytes))) return 0;
  return 1;
}

BYTE* IppRowPointer(IppObject* image, LONG y, LONG channel, LONG sub_row, LONG plane) {
  if (image == NULL || image->band.data == NULL) return NULL;
  // y counts row groups, not rows of height.
  if (y < 0 || y >= image->rowGroups || channel < 0 || channel >= image->header.channelCount) return NULL;
  // Only plane 0 exists, since every channel's plane count is 1.
  if (sub_row < 0 || sub_row >= ListLong(&image->subRows, channel) || plane != 0) return NULL;
  if (image->spooled) {
    if (y < image->firstRowGroup || y >= image->firstRowGroup + image->rowsInMemory) {
      // Changes to the outgoing band are written back before it is replaced; if that write fails
      // the band is kept and NULL returned.
      if (!image->fileOpen || !WriteBackBand(image)) return NULL;
      // The band starts at exactly the row asked for; rows past the image's end stay zero.
      image->firstRowGroup = y;
      // Example: 500 row groups, 100 in memory, y = 450: the band covers 450 to 549, only 50 row
      // groups are read and the other 50 stay zero.
      std::memset(image->band.data, 0, BandBytes(image));
      if (!SeekTo(image->file, RowGroupOffset(image, y)) ||
          !ReadAll(image->file, image->band.data,
                   BandRowsInImage(image) * static_cast<DWORD>(image->stride))) {
        // Nothing valid is in the band now: the next row asked for reads again.
        image->firstRowGroup = image->rowGroups;
        // The snapshot is made equal to the band, so a partial read is never written back as a
        // change.
        std::memcpy(image->snapshot.data, image->band.data, BandBytes(image));
        return NULL;
      }
      // Band and snapshot now agree, so only later writes through the returned pointers mark the
      // band changed.
      std::memcpy(image->snapshot.data, image->band.data, BandBytes(image));
    }
    // From here y is the row group's index inside the band.
    y -= image->firstRowGroup;
  }
  LONG start = 0;
  // This channel's first entry in rowStarts is the sum of the sub-rows of earlier channels:
  // channel 1 of the example starts at index 2.
  for (LONG earlier = 0; earlier < channel; ++earlier) start += ListLong(&image->subRows, earlier);
  BYTE* const* starts = reinterpret_cast<BYTE* const*>(image->rowStarts.data);
  // A pointer into a spooled image stays valid only until a call for a row outside the band pages
  // the band out.
  return starts[start + sub_row] + static_cast<DWORD>(y) * static_cast<DWORD>(image->stride);
}

int IppSaveAs(IppObject* image, const char* path) {
  if (image == NULL || path == NULL || image->band.data == NULL) return 0;
  // Pending band changes reach the spool file first, so the copy holds them.
  if (image->spooled && (!image->fileOpen || !WriteBackBand(image))) return 0;
  // _lcreat with attribute 0 creates path or empties an existing file.
  const HFILE target = _lcreat(path, 0);
  if (target == HFILE_ERROR) return 0;
  bool written = false;
  if (image->spooled) {
    // Straight from the open spool file: its name is never looked up again.
    IppBlock buffer = {};
    if (AllocateBlock(&buffer, kCopyChunk)) {
      // The spool file holds the header, the records and every row group in file order, so a raw
      // copy from offset 0 is the saved image.
      written = SeekTo(image->file, 0) && CopyOpenFile(image->file, target, buffer.data);
      FreeBlock(&buffer);
    }
  } else {
    // Without spooling the band holds every row group, written straight after the header and
    // records.
    written = WriteHeaderAndChannels(image, target) &&
              WriteAll(target, image->band.data,
                       static_cast<DWORD>(image->rowGroups) * static_cast<DWORD>(image->stride));
  }
  // A failed close can lose buffered data, so it also counts as failure.
  if (_lclose(target) == HFILE_ERROR) written = false;
  if (!written) {
    IppDeleteFile(path);
    return 0;
  }
  return 1;
}

void IppClear(IppObject* image) {
  if (image == NULL) return;
  if (image->fileOpen) _lclose(image->file);  // the spool file goes with its last handle
  image->fileOpen = FALSE;
  image->spooled = FALSE;
  image->file = HFILE_ERROR;
  image->spoolName[0] = 0;
  FreeBlock(&image->band);
  FreeBlock(&image->rowStarts);
  FreeBlock(&image->snapshot);
  ListFree(&image->channels);
  ListFree(&image->subRows);
  ListFree(&image->bits);
  ListFree(&image->planes);
  ListFree(&image->rowBytes);
  // The header is zeroed too, so a cleared image reports width and channel count 0.
  std::memset(&image->header, 0, sizeof image->header);
  image->firstRowGroup = image->rowsInMemory = image->maxX = image->maxY = 0;
  image->ratio = image->rowGroups = image->stride = 0;
}

void IppDestroy(IppObject* image) {
  if (image == NULL) return;
  IppClear(image);
  // self is read before the unlock, after which image no longer points at usable memory.
  HGLOBAL self = image->self;
  GlobalUnlock(self);
  GlobalFree(self);
}

// Only tests names and creates no file; the name found is the first one free at the time of the
// test.
int IppMakeTempName(const char* extension, char* name) {
  if (name == NULL) return 0;
  // name is empty on every failure path.
  name[0] = 0;
  char directory[kIppNameSize];
  if (!CurrentDirectory(directory)) return 0;
  for (DWORD number = 0; number < kSpoolNumbers; ++number) {
    char file_name[9];
    SpoolFileName(number, file_name);
    if (!IppJoinPath(directory, file_name, extension, name)) return 0;
    if (!NameIsTaken(name)) return 1;
  }
  name[0] = 0;
  return 0;
}

int IppJoinPath(const char* directory, const char* file_name, const char* extension, char* output) {
  if (output == NULL) return 0;
  char joined[kIppNameSize];
  DWORD length = 0;
  auto append = [&](const char* text) {
    for (; *text != 0; ++text) {
      // length + 1 leaves room for the terminator, so at most kIppNameSize - 1 characters are
      // joined.
      if (length + 1 >= kIppNameSize) return false;
      joined[length++] = *text;
    }
    return true;
  };
  bool fits = true;
  if (directory != NULL && directory[0] != 0) {
    fits = append(directory);
    // Example: "C:\work", "~IPP0003" and "tmp" join to "C:\work\~IPP0003.tmp"; a directory already
    // ending in a backslash gets no second one.
    if (fits && joined[length - 1] != '\\') fits = append("\\");
  }
  if (fits && file_name != NULL) fits = append(file_name);
  if (fits && extension != NULL && extension[0] != 0) {
    if (extension[0] != '.') fits = append(".");
    if (fits) fits = append(extension);
  }
  // output is written only after every input has been read, so output may be the same buffer as an
  // input.
  if (!fits) {
    output[0] = 0;
    return 0;
  }
  joined[length] = 0;
  std::memcpy(output, joined, length + 1);
  return 1;
}

int IppCopyFile(const char* source, const char* target) {
  if (source == NULL || target == NULL) return 0;
  IppBlock buffer = {};
  // One kCopyChunk buffer serves the whole copy.
  if (!AllocateBlock(&buffer, kCopyChunk)) return 0;
  int result = 0;
  const HFILE from = _lopen(source, OF_READ);
  if (from != HFILE_ERROR) {
    const HFILE to = _lcreat(target, 0);
    if (to != HFILE_ERROR) {
      // A failed read, write or close removes the partly written target; a target that could not
      // be created is left alone.
      bool copied = CopyOpenFile(from, to, buffer.data);
      if (_lclose(to) == HFILE_ERROR) copied = false;
      if (copied)
        result = 1;
      else
        IppDeleteFile(target);
    }
    // The source is closed whether or not the target was made.
    _lclose(from);
  }
  FreeBlock(&buffer);
  return result;
}

int IppDeleteFile(const char* path) {
  // DeleteFileA fails for a missing file, so 0 also covers nothing to delete.
  return path != NULL && DeleteFileA(path) ? 1 : 0;
}

namespace {

ChannelRecord ChannelOf(const IppObject* image, LONG channel) {
  // Zero-initialised, so a NULL image or missing channel yields an all-zero record and each
  // channel accessor below returns 0.
  ChannelRecord record = {};
  if (image != NULL && channel >= 0)
    (void)ListRead(&image->channels, static_cast<DWORD>(channel), sizeof record, &record);
  return record;
}

}  // namespace

LONG IppWidth(const IppObject* image) {
  return image == NULL ? 0 : image->header.width;
}
// Row groups, not rows: height divided by the vertical ratio.
LONG IppRowGroups(const IppObject* image) {
  return image == NULL ? 0 : image->rowGroups;
}
LONG IppColourType(const IppObject* image) {
  return image == NULL ? 0 : image->header.colourType;
}
LONG IppOrganisation(const IppObject* image) {
  return image == NULL ? 0 : image->header.organisation;
}
LONG IppChannelCount(const IppObject* image) {
  return image == NULL ? 0 : image->header.channelCount;
}
LONG IppChannelLevels(const IppObject* image, LONG channel) {
  return ChannelOf(image, channel).levels;
}
LONG IppChannelXRes(const IppObject* image, LONG channel) {
  return ChannelOf(image, channel).xResolution;
}
LONG IppChannelYRes(const IppObject* image, LONG channel) {
  return ChannelOf(image, channel).yResolution;
}
LONG IppChannelColorant(const IppObject* image, LONG channel) {
  return ChannelOf(image, channel).colorant;
}
LONG IppChannelStrength(const IppObject* image, LONG channel) {
  return ChannelOf(image, channel).strength;
}
LONG IppChannelRowBytes(const IppObject* image, LONG channel) {
  return image == NULL ? 0 : ListLong(&image->rowBytes, channel);
}

const char* IppSpoolName(const IppObject* image) {
  // NULL for an image that keeps every row in memory.
  return image != NULL && image->spooled ? image->spoolName : NULL;
}

IppImage::IppImage(LONG width, LONG height, LONG organisation, LONG colour_type, LONG channel_count,
                   const ChannelRecord* channels, LONG rows_in_memory) {
  // The result is dropped; Image() is NULL when creation failed.
  Create(width, height, organisation, colour_type, channel_count, channels, rows_in_memory);
}

int IppImage::Create(LONG width, LONG height, LONG organisation, LONG colour_type, LONG channel_count,
                     const ChannelRecord* channels, LONG rows_in_memory) {
  // Any held image is destroyed before creating, so a failed Create leaves none held.
  Release();
  image_ = IppCreate(width, height, organisation, colour_type, channel_count, channels, rows_in_memory);
  return image_ != NULL ? 1 : 0;
}

int IppImage::SaveAs(const char* path) {
  return image_ == NULL ? 0 : IppSaveAs(image_, path);
}

void IppImage::Release() {
  // Setting image_ to NULL makes a later Release, Free or the destructor do nothing.
  if (image_ != NULL) IppDestroy(image_);
  image_ = NULL;
}
