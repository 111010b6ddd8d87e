// A malloc counter for bench/startup_memory.py, loaded with LD_PRELOAD:
// keeps every live block with the call stack that made it, and when the file
// $QNZ_MALLOC_COUNT_REPORT.ask appears writes the live bytes per call stack
// to $QNZ_MALLOC_COUNT_REPORT (raw return addresses, then /proc/self/maps so
// they can be named offline), then creates $QNZ_MALLOC_COUNT_REPORT.done.
//
//   cc -O2 -shared -fPIC -o /tmp/malloc_count.so bench/startup_malloc_count.c -lpthread
#define _GNU_SOURCE
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);
extern void __libc_free(void*);

// Slot counts are powers of two, so "& (slots - 1)" wraps an index. The probe loops end only on a
// free or matching slot, so neither table may fill up.
enum { kDepth = 14, kBlockSlots = 1 << 22, kSiteSlots = 1 << 16 };

typedef struct {
    uintptr_t ptr; // 0 empty, 1 removed
    size_t size;
    uint32_t site;
} Block;

typedef struct {
    void* frames[kDepth];
    int depth;
    size_t liveBytes;
    size_t liveCount;
    size_t peakBytes;
    int used;
} Site;

static Block* blocks;
static Site* sites;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
// Set per thread while the counter does its own work: Add then returns at once and records
// nothing.
static __thread int inside;
static size_t liveTotal;
static size_t peakTotal;

static void Setup(void) {
    if (blocks == NULL) {
        // Anonymous pages arrive zeroed, which already means "empty" in both tables, and mmap gets
        // them without calling the malloc being counted.
        blocks = mmap(NULL, sizeof(Block) * kBlockSlots, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        sites = mmap(NULL, sizeof(Site) * kSiteSlots, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
}

// Finds the site for a stack, or claims a free slot for it. The index returned stays valid,
// because sites are never removed. Needs the lock held and Setup done.
static uint32_t SiteOf(void** frames, int depth) {
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < depth; i++) {
        h = (h ^ (uintptr_t)frames[i]) * 1099511628211ull;
    }
    for (uint32_t i = (uint32_t)h & (kSiteSlots - 1);; i = (i + 1) & (kSiteSlots - 1)) {
        Site* s = &sites[i];
        if (!s->used) {
            s->used = 1;
            s->depth = depth;
            memcpy(s->frames, frames, sizeof(void*) * depth);
            return i;
        }
        // Different stacks can land on the same slot, so the frames themselves are compared, not
        // just the hash.
        if (s->depth == depth && memcmp(s->frames, frames, sizeof(void*) * depth) == 0) {
            return i;
        }
    }
}

static void Add(void* ptr, size_t size) {
    if (ptr == NULL || inside) {
        return;
    }
    // backtrace can allocate on its first use, which would lead back into Add; the flag ends that
    // recursion.
    inside = 1;
    void* frames[kDepth + 2];
    int depth = backtrace(frames, kDepth + 2);
    pthread_mutex_lock(&lock);
    Setup();
    // Skips the two innermost frames, for Add and its wrapper: 16 captured frames leave 14, which
    // is kDepth. Stacks of two frames or fewer share one site of depth 0.
    uint32_t site = SiteOf(frames + 2, depth > 2 ? depth - 2 : 0);
    uintptr_t key = (uintptr_t)ptr;
    for (uint32_t i = (uint32_t)((key >> 4) * 2654435761u) & (kBlockSlots - 1);; i = (i + 1) & (kBlockSlots - 1)) {
        // Takes an empty or a removed slot, so freed entries are reused.
        if (blocks[i].ptr <= 1) {
            blocks[i].ptr = key;
            blocks[i].size = size;
            blocks[i].site = site;
            break;
        }
    }
    sites[site].liveBytes += size;
    sites[site].liveCount++;
    // Each site peaks at its own moment, so the site peaks can add up to more than peakTotal.
    if (sites[site].liveBytes > sites[site].peakBytes) {
        sites[site].peakBytes = sites[site].liveBytes;
    }
    liveTotal += size;
    if (liveTotal > peakTotal) {
        peakTotal = liveTotal;
    }
    pthread_mutex_unlock(&lock);
    inside = 0;
}

static void Remove(void* ptr) {
    if (ptr == NULL || blocks == NULL) {
        return;
    }
    uintptr_t key = (uintptr_t)ptr;
    pthread_mutex_lock(&lock);
    for (uint32_t i = (uint32_t)((key >> 4) * 2654435761u) & (kBlockSlots - 1);; i = (i + 1) & (kBlockSlots - 1)) {
        // An empty slot ends the search: the block was never recorded, for example because it was
        // allocated while inside was set, and the totals stay as they are.
        if (blocks[i].ptr == 0) {
            break;
        }
        if (blocks[i].ptr == key) {
            sites[blocks[i].site].liveBytes -= blocks[i].size;
            sites[blocks[i].site].liveCount--;
            liveTotal -= blocks[i].size;
            // Marked 1, not 0, to keep probe chains whole. If A sits in slot 5 and B, with the
            // same start, in slot 6, clearing slot 5 to 0 would stop a later search for B too
            // early.
            blocks[i].ptr = 1;
            break;
        }
    }
    pthread_mutex_unlock(&lock);
}

void* malloc(size_t size) {
    void* p = __libc_malloc(size);
    Add(p, size);
    return p;
}
void* calloc(size_t n, size_t size) {
    void* p = __libc_calloc(n, size);
    // When n * size overflows, the allocation has already returned NULL, so Add leaves before
    // using the wrapped product.
    Add(p, n * size);
    return p;
}
void* realloc(void* old, size_t size) {
    // The old entry goes first: once realloc releases the address, another thread may receive it
    // and record it.
    Remove(old);
    void* p = __libc_realloc(old, size);
    Add(p, size);
    return p;
}
void free(void* p) {
    // Same order as in realloc: removing after the free could delete the entry of a new owner of
    // this address.
    Remove(p);
    __libc_free(p);
}
void* memalign(size_t align, size_t size) {
    void* p = __libc_memalign(align, size);
    Add(p, size);
    return p;
}
void* aligned_alloc(size_t align, size_t size) {
    return memalign(align, size);
}
int posix_memalign(void** out, size_t align, size_t size) {
    void* p = __libc_memalign(align, size);
    if (p == NULL) {
        // ENOMEM on Linux, handed back as the return value; *out is left untouched.
        return 12;
    }
    Add(p, size);
    *out = p;
    return 0;
}

static void Report(const char* path) {
    pthread_mutex_lock(&lock);
    FILE* out = fopen(path, "w");
    if (out != NULL) {
        fprintf(out, "live %zu peak %zu\n", liveTotal, peakTotal);
        for (uint32_t i = 0; i < kSiteSlots; i++) {
            if (sites[i].used && sites[i].liveBytes > 0) {
                fprintf(out, "site %zu %zu %zu", sites[i].liveBytes, sites[i].liveCount, sites[i].peakBytes);
                for (int f = 0; f < sites[i].depth; f++) {
                    fprintf(out, " %p", sites[i].frames[f]);
                }
                fprintf(out, "\n");
            }
        }
        FILE* maps = fopen("/proc/self/maps", "r");
        char line[4096];
        while (maps != NULL && fgets(line, sizeof(line), maps) != NULL) {
            fprintf(out, "map %s", line);
        }
        if (maps != NULL) {
            fclose(maps);
        }
        fclose(out);
    }
    pthread_mutex_unlock(&lock);
}

static void* Watch(void* unused) {
    (void)unused;
    inside = 1;
    const char* path = getenv("QNZ_MALLOC_COUNT_REPORT");
    char ask[4096];
    char done[4096];
    snprintf(ask, sizeof(ask), "%s.ask", path);
    snprintf(done, sizeof(done), "%s.done", path);
    while (access(ask, F_OK) != 0) {
        usleep(200);
    }
    Report(path);
    close(open(done, O_CREAT | O_WRONLY, 0644));
    return NULL;
}

__attribute__((constructor)) static void Start(void) {
    if (getenv("QNZ_MALLOC_COUNT_REPORT") != NULL) {
        pthread_t thread;
        // Keeps what pthread_create allocates out of the count. The flag is thread-local, so Watch
        // has to set its own.
        inside = 1;
        pthread_create(&thread, NULL, Watch, NULL);
        inside = 0;
    }
}
