// The core's paths timed side by side with the tools a user would compare them with, on
// generated vaults of realistic notes: each pair runs in turn (ours, theirs, ours, ...) after a
// warm-up, and the ratio is taken pair by pair, so that a drift of the machine's speed cancels.
//   korvane_peers [--runs N] [--dir DIR] [--tiny] [--sync-only] [--webdav-only]
//                 [--folder-only] [--index-only] [--sync-notes N ...]
// DIR keeps the generated vaults between runs (default: $TMPDIR/korvane-bench-vaults).
// Record (a shared 8-core machine under load, whole-process CPU time, medians of paired runs):
//   tree_scan, 19,000 notes: 1.38x find -printf before the walk wrote its reply straight from a
//     compact listing (3,115 page faults, most of them the tree of records and its copies);
//     1.17x after (1,469 page faults).
//   memory, 50,000 notes: rss 3.90x the snapshot (live heap 98 MiB, 40 MiB free but kept: the
//     reply's doubled buffers); 2.63x once the entries' lists keep no spare room and the reply
//     is written into one buffer sized up front (live 81 MiB, free 10 MiB).
//   search_vault_cmd, 10,000 notes, "meridian": 1.12x rg -i -F -c in CPU, 1.01x in wall time,
//     with every note checked, normalised and folded whole and threads queueing on the file
//     table's lock in open and close; 0.74x CPU, 0.78x wall once notes that lack an ASCII term
//     are passed over from their bytes as read, snippets are cut only for the rows replied,
//     and each thread opens notes by name in its folder with a file table of its own.
//   index_delta since 0, cold, 50,000 notes: 2.02x rg -c '#' (2.9 s of CPU against rg's 1.3 s;
//     a tenth of it the reply's copy, slow from its first touch of each fresh small page);
//     1.69x once the reply and the writing threads' buffers ask for large pages (2.3 s).
//     Reading each folder's notes while the walk had it open, to overlap the two, gave 1.03x
//     of that and was left out: the threads are already busy, and what is left is CPU time
//     per note (reading, parsing, making the records). Keeping the writing threads' buffers
//     until the copy was done (giving their pages back piece by piece stopped every thread each
//     time), gathering each note's lists in lists the thread reuses and keeping a link's kind
//     as a byte (live heap 81 -> 68 MiB): 1.48x. With the application's allocator settings
//     (large pages where a heap grows, heaps that start at 8 MiB): 22,000 page faults -> 1,700,
//     1.11x; memory 2.33x -> 2.49x the snapshot. Those settings needed the process started a
//     second time (+80 ms of start-up, the libraries loaded twice); set at run time instead, with
//     the index's threads asking for large pages under their heaps: 1.07x the CPU time of the
//     second start (8,500 page faults against 4,000-5,500).
//   memory across 20 passes, 10,000 notes (a first pass, then one edit before each pass, in one
//     process): 85 -> 141 MiB resident with a live heap of 4.3 MiB, the rest freed blocks the
//     heaps of the passes' threads kept; 27 -> 29 MiB once a pass gives them back as it ends
//     (no change in a pass's CPU time within the noise).
//   first pass of 10,000 notes without ids: peak 94 MiB -> 65 MiB once the new texts are made
//     and written one batch at a time instead of all held until written.
//   WebDAV first pass to the tests' Apache (one PUT a note, 8 in flight): 10,000 notes 5.0 s,
//     50,000 notes 25.0 s (0.50 ms a note at both sizes; notes without ids add 0.38 ms a note
//     for the stamping at both). rclone copy --transfers 8 took 327 s and 1,627 s (ratio 0.02):
//     rclone 1.60 starts one WebDAV request per 10 ms however many transfers run, and sends
//     three a file (MKCOL of its folder, PUT, PROPFIND of what it wrote). Peak resident at
//     50,000 notes 284 MiB, the same as the folder first pass (292 MiB): the pass's manifests.
//     Beside curl --parallel --parallel-max 8 instead (every folder made first): 10,000 notes
//     4.0 s against 3.6 s (1.10x), 50,000 notes 21.5 s against 21.6 s (0.99x), both bound by
//     the server's CPU for each PUT.
//   folder passes, no change and one edit, 10,000 notes: 0.58 s and 0.80 s against rclone's
//     0.24 s and 0.25 s (2.42x, 3.25x), each pass reading and parsing the base, the scan cache
//     and the location's manifest one after another, walking the vault twice and looking every
//     record up from the top of its tree; 0.65x and 0.91x once the three are read beside the
//     walk, records are found by stepping through the sorted lists, the local manifest hashes
//     its ids, copies and frees run on threads of their own and the cache is a compact list.
//     50,000 notes: 1.63x and 2.30x before the walk ran side by side and the lookups were
//     hashed, 1.41x and 1.96x after; the rest is CPU and memory latency over three manifests
//     of 17 MB that rclone's stat-and-compare does not have. First pass 1.04x (10k), 1.01x
//     (50k); memory across 20 passes -5.6 %.
//   first pass of a vault whose notes have no ids, into a folder that does not exist yet,
//     nothing deleted inside either timing (earlier rows kept the ids of a warm-up pass and
//     deleted the last copy while timed): 4.45x rclone at 1,000 notes, 4.76x at 10,000, each
//     note rewritten one after another with its path resolved again, and 21 file-system syncs
//     waiting on every other program's writes. With each note written, flushed, checked and
//     put in place side by side, the paths of a batch resolved one folder at a time and each
//     blob and folder flushed on its own instead of the syncs, on the shared machine under a
//     load of 40: 1,000 notes 2.1x (1.4-2.8), 10,000 notes 4.4x (3.5-4.8: 20.7 s against
//     4.8 s, 11.4 s of CPU against 5.5 s). What is left is one flush per note and per blob
//     and about 17 stats, 7 opens and 10 failed readlinks per note, most of them in the
//     upload's path resolution and the location's blob writes. WebDAV first pass beside curl
//     (8 connections, folders made first), same load: 1,000 notes 1.98x (1.65-2.11), 10,000
//     notes 2.06x (1.87-2.53; 2.33x before). Later WebDAV passes beside a stat of every note and
//     one PROPFIND per folder on 8 connections (rclone's pacing of 10 ms a request showed them
//     at 0.08x and 0.22x): no change 0.94x at 1,000 and 10,000 notes, one edit 1.47x and 1.42x.
//   first pass without ids again, on a file system that keeps no journal and discards freed
//     blocks at once (where a flush writes the file, its inode and its folder, and freeing the
//     replaced note waits on the disk): 10,000 notes, 20,000 flushes, 180,000 stats, 1,200
//     threads started. With each stamping batch written whole, then flushed side by side on 64
//     threads, then checked and renamed folder after folder in turn, the replaced notes closed
//     on threads of their own, upload paths resolved a folder at a time and the parallel steps
//     run on threads the process keeps: under a load of 30-70, 10,000 notes 1.72x wall (1.48-
//     1.73; CPU 1.25x), 1,000 notes 1.76x (1.35-1.97), 50,000 notes 3.04x (2.66-3.41); peak
//     resident 0.54x at 1,000, 3.51x at 50,000 (245 MiB against 70: the pass's manifests).
//     WebDAV first pass, 1,000 notes: 1.24x curl (1.13-1.60). The pass right after a first
//     pass opens 233 files instead of 10,165: the scan cache keeps the stamped notes as written.
//   the same rows at a load of 6-35, before and after each note of a first pass is written,
//   flushed, checked and replaced in one go on 64 threads (the flushes of some overlapping the
//   writes of others), each blob's writing started as it is stored (the flush before the
//   manifest then finds it mostly written: 0.9 s instead of 3.9-5.1 s at 50,000 notes), the
//   blobs still to flush kept by name and the uploads taken 1,024 at a time: folder first pass
//   1,000 notes 1.58x -> 1.65x (within the noise), 10,000 notes 2.61x -> 1.94x, 50,000 notes
//   3.72x -> 1.94x (19.3 s against 10.5 s); peak resident at 50,000 252 -> 193 MiB (3.68x ->
//   2.69x). Later folder passes at 50,000 notes: no change 1.33x -> 1.43x, one edit 1.84x ->
//   1.58x (most of either is reading the base, the cache and the location's manifest of 50,000
//   records). WebDAV first pass beside curl: 1,000 notes 1.56x -> 1.39x, 10,000 1.54x -> 1.52x,
//   50,000 1.35x; later WebDAV passes beside the floor: no change 0.33x -> 0.34x at 10,000 and
//   0.33x at 50,000, one edit 0.47x -> 0.50x and 0.48x. What is left of a folder first pass is
//   the disk's: two flushed files a note (the note with its id, then its blob) against none for
//   rclone, and the blocks of every replaced note freed, which a disk mounted to discard them at
//   once waits on (about 0.3 ms a note, a third of the stamping at 10,000 notes); rclone writes
//   into an empty folder and frees nothing.
//   later folder passes at 50,000 notes, each reading the base and the location's manifest (20 MB
//   of text each), then copying both: the location's manifest is now compared with the base's
//   text and, when it is that text (as every pass of this device leaves it), not read again;
//   the pass works from the location's records without a copy (one is made only when an entry
//   must be changed here), and the base's working copy is made beside the walk. Interleaved
//   pairs under a load of 30-34: no change 0.69x rclone (0.55-0.86), one edit 1.05x
//   (0.90-1.41); most of what one edit adds is the manifest's write and read-back. First pass of
//   50,000 notes without ids: peak resident 192 -> 137 MiB (rclone 72-82, so 1.68x against
//   2.69x) once the scan, its cache and the stamped list are let go before the manifest is
//   written, the manifest's text is given room for all of it (it had outgrown its room and
//   doubled it, 20 MB more), the folder location keeps a digest of the manifest instead of its
//   text, and the threads' freed memory goes back every 4,096 notes; the peak is about 55 MiB
//   above the live heap, most likely the heaps of the stamping threads (not traced further).
//   WebDAV rows on two cores that the server and the pass share (taskset -c 14,15, load 10-21):
//     first pass 1,000 notes 1.56x curl (1.51-2.05), 10,000 notes 1.31x (1.15-1.85), 50,000
//     notes 1.37x (1.28-1.64). The same first passes of notes that already have ids (no
//     stamping): 1,000 notes 1.26x, 10,000 notes 0.94x, so the sending keeps curl's pace and
//     what is left is the id stamping. At 1,000 notes the pass's process takes about 1.0 s of
//     CPU against curl's 0.24 s (Apache 0.9 s beside ours, 0.76 s beside curl's, which makes 256
//     fewer folders): 57 % of it writing the stamped notes (creating each temporary file 35 %: a
//     new inode, for which this file system without a journal passes over the inodes freed
//     moments before, as each replaced note's is; flushing 11 %), 18 % the uploads. Sending each
//     blob as soon as its new text was made, beside the stamping of the others, was slower here
//     (10,000 notes 1.43x against 1.25x in the same hour, 1,000 notes 4 % slower): the pass is
//     bound by the two cores, not by waiting, and the server's writes and the stamping's flushes
//     meet in the same block groups; left out. Later rows beside the floor: no change 0.51x,
//     0.39x, 0.39x (1k, 10k, 50k), one edit 0.93x, 0.62x, 0.68x. A manifest write whose tag was
//     weak (read less than a second after the last write) sent the whole manifest in a PUT that
//     could only be refused before reading it and sending it again; it now reads and sends
//     (three transfers of the manifest in a one-edit pass instead of four; at 10,000 notes the
//     row within the noise, 0.64x -> 0.62x).
//   WebDAV first pass of 10,000 notes without ids, the pass, curl and the server on the same two
//     cores (taskset -c 14,15, load 9-26), timed phase by phase: scan 0.11-0.15 s, staging the
//     stamped notes 0.43-0.62 s, flushing and putting them in place 0.94-1.26 s (1.4-1.6 s of
//     kernel time, most of it the 10,000 flushes), the plan 0.1 s, the uploads 4.6-5.7 s, against
//     4.5-5.9 s for curl's whole copy: the sending keeps curl's pace and the ratio is the
//     stamping. The two cores are busy 84-86 % of the pass (idle or waiting on the disk 14-16 %,
//     stolen 0-4 %): the pass's process takes 4.2-4.9 s of CPU (3 s of it in the kernel), Apache
//     6.5-8.1 s beside it and 5.6-7.1 s beside curl, curl 1.9-2.5 s. Sending the new notes' blobs
//     from their staged files while the notes were flushed and put in place (each read checked
//     against the staged text's hash, the later uploads sending only what was not sent) was
//     slower, in alternate runs of the same hour: 10,000 notes 1.54x, 1.38x, 1.55x, 1.38x, 1.35x
//     against 1.26x, 1.27x, 1.26x, 1.26x, 1.32x; 1,000 notes 1.48x, 1.48x against 1.53x, 1.37x.
//     Beside the sends the flushing took 1.8-2.5 s instead of 1.1 s, and the sends 5.6-8.2 s from
//     the staging's end against 5.8-6.7 s for the flushing and then the uploads: on two cores
//     already this busy the overlap adds contention, not work done; left out. Sixteen uploads in flight
//     instead of eight: 1.34x and 1.13x against 1.40x and 1.44x, the upload phase 5.7-8.2 s
//     against curl's 5.2-7.9 s (load 15-26), within the noise; left at eight, as curl runs.
//   WebDAV first pass, requests counted from an access log of the same server: 1,000 notes 1,284
//     requests against curl's 1,019, 10,000 notes 10,302 against 10,175. Beyond one PUT a note
//     (as curl) the pass makes 259 folders against curl's 19 and 175 (the blobs' 256 prefix
//     folders, which the location's layout needs), and the eight uploads that start together each
//     sent MKCOL of the same new folders (Apache refuses all but one with 403 or 405, each then
//     checked with a PROPFIND) while every upload waited on the slowest: 15-20 ms and 15-25
//     requests at the start of the uploads. The probe of what the server honours (11 requests)
//     and the manifest's write, lock and read-back ran one after another after the last upload:
//     20-40 ms at 1,000 notes. With each folder made once while the others wait for it, and the
//     probe run beside the uploads from the first blob stored: 1,269 and 10,276 requests, the
//     tail after the last upload 10-12 ms of requests at 1,000 notes. Alternate runs of the row
//     before and after, the server on the same two cores (load 10-21): 1,000 notes 1.51x, 1.51x,
//     1.49x, 1.40x -> 1.44x, 1.45x, 1.40x, 1.42x; 10,000 notes 1.39x, 1.34x -> 1.28x, 1.36x
//     (within the noise there: the fixed costs are 30-40 ms of 7 s). The notes that already
//     have ids go at curl's pace plus the prefix folders; the rest is the id stamping before the
//     first upload (0.2 s at 1,000 notes, 1.6-2.2 s at 10,000) and the local work after the
//     last (50-60 ms before the manifest's lock and 40-45 ms after its read-back at 10,000).
//   WebDAV first pass without ids, sending each newly stamped note's blob from its staged text
//     while the stamping goes on staging, flushing and putting the notes in place (the texts
//     waiting to go held to 32 MiB; the later uploads neither read, hash nor resolve those notes
//     again), on two cores the pass, curl and the server share (taskset -c 10,11, load 15-30,
//     runs of the row alternated with the row before): 1,000 notes 1.46x, 1.46x, 1.54x, 1.45x,
//     1.51x -> 1.44x, 1.27x, 1.54x, 1.29x, 1.43x; 10,000 notes 1.21x, 1.27x, 1.16x, 1.33x ->
//     1.34x, 1.21x, 1.23x, 1.09x (within the noise, which moved curl's own 10,000 notes between
//     4.2 s and 10.3 s). Sampled on both cores at 1,000 notes: the pass's process 440-480 ms of
//     CPU against 470-590 before, Apache 790-890 ms (630-750 beside curl, which makes 256 fewer
//     folders), curl 195-240 ms; idle 10-16 % on either side. The flushing and putting in place,
//     17-40 % idle alone, is 4-9 % idle beside the sends but takes longer (at 10,000 notes 1.3-
//     2.6 s against 0.6-1.0 s: every flush commits the server's new files along), so the pass
//     stays bound by the two cores: at the CPU both sides spend, 1.3-1.4x is the floor here, and
//     1.2x needs the pass's own CPU near curl's. Sending the staged texts only once the notes
//     were in place: 1,000 notes 1.38x, 1.35x; 10,000 notes 1.18x, 1.44x. The tail after the
//     last upload at 10,000 notes: merge 6-12 ms, the manifest's text 15-44 ms, its write under
//     the lock 28-60 ms, the read-back 12-18 ms, the base and the frees 10-17 ms.
//   cold index (the first index_delta of a new process, whole process, beside rg -c '#', page
//     cache warm, interleaved pairs under a load of 14-19): 10,000 notes 2.22x rg's CPU time
//     (1.49x wall) with every note's name looked up twice (a stat in the walk, an open by its
//     whole path after it), a read that only finds the end, and the readers going over every
//     line for tags, headings and comments and copying the prose line by line; 1.67x CPU
//     (1.45x wall) once a first build opens each note by its name in its folder, takes its
//     stamp from the open file and stops at the stamped size, and tags, headings, comments,
//     inline code and math are looked for only where they can be (0.77x the CPU of before).
//     50,000 notes 2.03x -> 1.76x CPU, 1.40x -> 1.20x wall (0.79x the CPU of before). The
//     rows' own run under a load of 19-21: the call 1.56x at 10,000 and 1.49x at 50,000, the
//     whole process 1.74x and 1.57x. What is left is parsing (each reader a few per cent), the
//     records' JSON and the kernel zeroing the pages of the records and the reply. With the
//     UTF-8 and NFC checks passing over ASCII 64 bytes at a time (5 % of the CPU -> 2 %), and the
//     records written from small reused buffers straight into the reply instead of into a large
//     buffer per thread copied afterwards: beside the build before, interleaved, load 13-21,
//     CPU 0.96x at 10,000 and 0.98x at 50,000, peak resident 41.0 against 53.6 MiB at
//     10,000 and 129 against 165 MiB at 50,000. The rows' own run under a load of 18-21: the call
//     1.48x (1.19-2.01) at 10,000 and 1.36x (1.24-1.71) at 50,000; the whole process 1.82x and
//     1.62x, of which 16 ms of CPU is this tool's start (the dynamic linker loading the core's
//     55 libraries), which the application, already running when a vault opens, does not pay.
//   index memory (heap bytes the built index holds, over its snapshot): 1.88x at 4,000 notes,
//     1.86x at 10,000, 1.82x at 50,000; 1.77x, 1.75x, 1.71x without a listing key kept per note.
//     Resident growth 4.24x, 3.49x, 2.42x; 2.74x, 2.97x, 2.04x once a large build gives its
//     threads' freed texts and the walk's paths back.
//   cold index with as many threads as the cores of the process's affinity mask instead of the
//     machine's (6 against 8 under taskset -c 2-7) and notes opened without updating their access
//     time: beside the build before, interleaved, within the noise (whole process at 10,000 notes,
//     load 18-25: CPU 0.99x, wall 0.98x; the call at 10,000 / 50,000, two rounds at a load of
//     18-47: 1.07x / 1.01x and 0.99x / 0.92x; with every note's access time two days old, a
//     vault's first open of the day, 1.00x). The rows' own runs at a load of 15-47: the call
//     1.91x-2.22x rg at 10,000 and 2.23x-2.31x at 50,000. Under such a load the process gets
//     about one core's worth, so the row follows the CPU time, about 3x rg's (user 1.1 s against
//     0.2 s at 50,000: the parsing, the records and their JSON; the kernel's part is the same).
//   cold index with each record's JSON written straight into room sized for the record (the
//     general writer's checks and growth for each of its values were most of the writing), tags'
//     link destinations blanked only on the lines that hold a "#" instead of in a copy of every
//     note, link targets copied only once new to the note, the lines after a fence copied in
//     runs, and ASCII passed over inline where lines, targets and headings are trimmed and tag
//     characters told: 828 -> 670 million instructions at 10,000 notes (0.81x; the reply's JSON
//     146 -> 44 million). Beside the build before, interleaved, whole process on 2 cores, load
//     13-24: user time 0.87x-0.89x, CPU 0.90x-0.93x at 10,000 and 50,000 notes; the warm index
//     (the snapshot's JSON the most of it) 0.66x/0.69x -> 0.59x/0.59x rg. The rows' own runs,
//     two rounds each, interleaved with the build before at a load of 15-26: the call at 10,000
//     2.87x/2.58x -> 2.67x/2.27x, at 50,000 2.18x/2.16x -> 2.14x/1.84x. Left as they were: one
//     bitmap of "[[", "]]" and "](" for the link readers (more instructions than the searches it
//     saves), AVX-512 word counting and a wider newline search (within the noise). What is left
//     at 50,000 notes (perf, call graphs): the kernel's open, fstat, read and close about 40 % of
//     the CPU, as rg's; the first touch of the records' and the reply's pages about 9 %; the
//     parsing a dozen readers of 3-8 % each (links, tags, prose lines, words, NFC check).
//   cold index on 2 cores (taskset -c 10,11), 50,000 notes, by phase (perf, 10 ms turns): the
//     walk 80 ms, reading and parsing 520 ms, linking the records and their order 30 ms, the
//     reply 110 ms; both threads busy in every phase but the linking, so the call follows the
//     CPU time. While reading, 46 % of it is the kernel (page faults 15 % of the whole run,
//     open 12 %, read 6 %, close 4 %, fstat 2.5 %); the parsing alone is about a third of the
//     CPU time (7 us a note on one core). Large pages on this virtual machine: a first touch
//     costs 0.12 ms/MiB while the guest's free memory is still backed by the host and 3 ms/MiB
//     once the host has taken it back (a few seconds idle); small pages 0.6 ms/MiB either way.
//     The index without asking for large pages: CPU 1.02x-1.03x (21 pairs, load 12-17), so the
//     advice stays. Cuts, replies the same byte for byte at 4k/10k/50k: the walk's listing taken
//     as the listing order without checking it note by note where no two sibling folders share
//     a key (a rel's key is its parts' keys joined by "/"); no path kept per note in the walk;
//     record texts of 4 to 16 bytes checked and copied as two words; one parenthesis matcher
//     per note for the tags' link destinations; link targets told apart by their last byte
//     first; Latin letters counted from the words' table; prose lines trimmed once. 667 -> 619
//     million instructions at 10,000 notes (-7.2 %; the parsing -4.8 %, the reply's JSON -18 %,
//     the walk -12 %). Beside the build before, 21 interleaved pairs, load 16-21: whole process
//     CPU 0.97x at 10,000 and 0.91x at 50,000 notes (peak 119.9 -> 113.8 MiB), the call 0.94x
//     and 0.97x. The rows' own runs, two rounds each interleaved with the build before, load
//     15-22: the call at 10,000 2.52x/1.76x -> 2.26x/1.62x, at 50,000 1.91x/1.90x ->
//     1.84x/1.72x. What is left: per note the kernel's four calls and the first touch of the
//     record's memory, and a dozen readers each going over the note once.
//   cold index with each note's UTF-8 and NFC quick check made in one pass as it is read (the
//     reader hands the answer on; each character decoded once, two- and three-byte ones inline),
//     the quick check's answers kept in a table of the first two planes filled a block of 256
//     at a time (53,000 pairs of ICU look-ups at 10,000 notes -> 2,300 once), and the front
//     matter's nine keys read in one pass instead of one pass a key: 620 -> 581 million
//     instructions at 10,000 notes (-6.4 %; the two checks 56 -> 19 million). Replies the same
//     byte for byte at 4k/10k/50k. Beside the build before on 2 cores, interleaved, load 16-21:
//     whole process CPU 0.97x (4,000, 21 pairs), 0.96x (10,000, 31 pairs), 0.93x (50,000, 15
//     pairs); the call 0.85x, 0.94x, 0.88x. Beside rg -c '#' (21 and 11 pairs, two rounds, load
//     9-10, rg itself slower than earlier at 90-110 ms): the call 1.61x/1.38x -> 1.42x/1.53x at
//     10,000 and 1.49x/1.66x -> 1.53x/1.47x at 50,000, CPU 1.70x/1.67x -> 1.65x/1.66x and
//     1.71x/1.74x -> 1.66x/1.64x; the rows' own runs of 7 under a load of 12-22 spread 1.3x-2.0x
//     in either build. Left out: reading each listed folder's notes on the walk's threads
//     whenever no folder waits to be listed (the walk keeps both cores busy already: 8-12 ms of
//     wall for 15 ms of CPU at 10,000 notes), 0.997x / 0.984x of the call, within the noise. What
//     is left is the same as before: per note the kernel's four calls (as much as all of rg's),
//     about 45,000 instructions of reading spread over a dozen readers none above 12 %, and the
//     first touch of the records' and the reply's memory.
//   cold index with the reply in small pages instead of asking for large ones (writing the reply
//     of 50,000 notes, timed in the call: 35-75 ms -> 23-26 ms, five pairs; large pages come
//     from the guest's free blocks the host has mostly taken back), and the prose reader telling
//     indented lines and list items from their first characters (prose lines 100 -> 91 million
//     instructions at 10,000 notes). Replies the same byte for byte at 4k/10k/50k. Beside the
//     build before on 2 cores, the call timed in its process, rounds of A B B A, load 17-20:
//     0.958x at 10,000 (50 pairs) and 0.965x at 50,000 (30 pairs); beside rg -c '#' in the same
//     rounds 1.31x -> 1.28x and 1.61x -> 1.55x. Tried and left out, within the noise or worse:
//     the words counted from the masks of the block a non-ASCII character broke (92.5 -> 92.0
//     million instructions: blocks are seldom broken), a wiki link's inner text checked in one
//     pass instead of four searches (more instructions), a bit per target shape before the
//     search for a repeated link (18 -> 17 million), and no large pages under the index's thread
//     heaps (1.05x slower at 10,000). The non-main heap of the second reading thread grows a page
//     at a time (6,900 mprotect calls of 4 KiB and as many small-page faults at 50,000 notes,
//     the heaps' top pad not reaching it), which no advice on its pages changes.
//   folder first pass of notes without ids on this machine's disk (ext4 without a journal,
//     mounted to discard freed blocks): 36 % of the pass's CPU time was the kernel looking for a
//     free inode for each new temporary note, because without a journal it passes over every
//     inode freed in the last 30 seconds, and each stamping batch's renames had just freed a
//     thousand (the notes they replaced). Every note's new text is now written into its
//     temporary file first, the whole vault a batch at a time, and only then are they all
//     flushed, checked and put in place; the temporary files are written unflushed and flushed
//     just before their renames instead of their writing being started at once (within the
//     noise, a little less CPU). Two rounds of the rows, one build after the other, load 7-14:
//     1,000 notes 2.27x -> 1.55x, 10,000 notes 4.45x -> 2.37x (4.05 s -> 2.21 s; rclone 0.87-
//     1.03 s), 50,000 notes 2.74x -> 2.29x (14.3 s -> 10.4 s); peak resident at 50,000 149 ->
//     132 MiB (rclone 65 MiB). What is left is the kernel's work for two flushed files a note
//     (create, write, flush with a cache flush of its own each, rename, the replaced note's
//     blocks discarded), about 0.35 ms of system time a note against rclone's 0.08 ms.
//   folder first pass of 50,000 notes without ids, memory (the allocator's count of live bytes and
//     the resident size at each step): live heap 103 MiB at its peak while the records of the
//     vault were made, with the stamped notes' paths, hashes and ids held three times over (the
//     stamping's list, the list of stamped notes, the records), the staged list copied whole at
//     every batch, and 30-55 MiB freed but kept resident at the end, where the manifest's text is
//     made and read back. The list of stamped notes now refers to the records, the stamping's
//     hashes move into them, the staged list is sized once, and what the stamping, the plan and
//     the scan freed goes back before the records and before the manifest's text: peak resident
//     130 -> 104 MiB (2.01x -> 1.60x rclone's 64 MiB), interleaved rows one build after the
//     other at a load of 11-20; first pass 2.73x -> 2.20x at 50,000, 2.34x -> 2.27x at 10,000,
//     1.80x -> 1.51x at 1,000 (within the noise: the stamping's syscalls are the same but two
//     stats a note). What is left of the peak, at three moments of about 100 MiB each: the scan
//     with its cache and the vault's records (about 60 MiB together) beside the stamping's list,
//     the merge, and the manifest's text held twice while the location reads it back.
//   folder one-edit pass at 50,000 notes on two cores (taskset -c 10,11), by phase: what an
//     edit added over a pass with nothing to do was making the location's 20 MB text (56-85 ms),
//     writing the pending base and then, after it, the location's file (each written and
//     flushed), the location hashing what it sent, then reading the manifest it found under the
//     lock whole and hashing it (25-31 ms), the read-back (27-37 ms: read whole, hashed,
//     compared) and the two renames, each waiting for the disk to discard the 20 MB it replaced
//     (8-13 ms each). Now the text is made from the base's text, which the location holds as
//     well, copying the records left alone and writing only the others, in the base text's own
//     buffer when few changed (22-35 ms, most of it finding and comparing the 50,000 records);
//     the pending base and the location's file are written and flushed side by side, the sent
//     text hashed beside them; the manifest under the lock is hashed a piece at a time as it is
//     read (14-22 ms); the read-back compares a piece at a time without holding or hashing the
//     text (4-7 ms); the replaced files are closed on another thread (the renames under 1 ms and
//     3-10 ms). Interleaved pairs against the build before, whole process: one edit 0.84x-0.86x
//     (0.98 -> 0.79 s, load 12-22), at 10,000 notes 0.83x; no change 1.02x at 50,000 and 0.95x
//     at 10,000, within the noise. Beside rclone under a load of 11-22: one edit 1.04x and
//     1.11x (0.89-1.37) at 50,000 notes (1.16x before, load 3-12), the rows' own run 0.96x
//     (0.94-1.28, load 20); no change 0.91x-0.96x; at 10,000 notes one edit 0.64x, no change
//     0.59x. What is left of an edit is the disk's (the two 20 MB files and the scan cache
//     written and flushed, which other programs' writes slow down), the rest of a pass is the
//     walks of the three manifests of 50,000 records (parse, copy, plan, merge, free).
//   folder first pass of notes without ids on two cores (taskset -c 8,9), read from the kernel's
//   side: the pass is bound by the CPU, not by waiting (both cores 85-95 % busy from the walk to
//   the manifest; 10,000 notes 0.8 s user and 3.0 s system against rclone's 1.15 s and 1.0 s),
//   and its cost a note does not grow with the vault (standalone 0.27, 0.22 and 0.23 ms a note
//   at 1,000, 10,000 and 50,000 notes). Dirty pages stayed at 75-110 MB and nothing was under
//   writeback when sampled, far below the kernel's limits, so no writer was throttled; the 1,000-
//   note row looks better than the others because rclone's start (about 0.1 s) is a third of its
//   time there. Per note the pass makes about 46 system calls against rclone's 22: two new
//   files each flushed (with, on this file system, its folder as well), two renames, the
//   replaced note's blocks freed and discarded, the note opened four times. Staged notes now keep
//   their temporary name's tag and their base hash in place, the written file's stamp comes from
//   its writer, and the note's stamp from the file held open across its rename (two path look-
//   ups a note fewer): interleaved rows one build after the other, load 21-31, 1,000 notes 1.47x
//   -> 1.58x, 10,000 notes 2.02x -> 2.04x, 50,000 notes 1.88x (the build before at a load where
//   rclone itself took 13.4 s instead of 5.8 s: 1.50x, 1.48-2.44); peak resident at 50,000 notes
//   103.3 -> 102.2 MiB (1.58x -> 1.60x): all within the noise. Flushing every staged note before
//   any rename (so that the renames no longer dirty the folders the flushes write) was within the
//   noise too and left out. At the memory peak (the end of the records, 74 MB of live heap) the
//   scan, its cache and the vault's records hold about 45 MB; the rest of the resident size is
//   freed memory the heaps keep.
//   folder first pass with the stamped notes' blobs written from their staged texts while the
//   stamping puts the notes in place (as WebDAV does), 10,000 notes, the two builds in turn on
//   cores 8,9, load 15-17, 12 pairs: 0.96x the build before (0.76-1.05; 9 of 12 pairs faster).
//   later folder passes at 50,000 notes on two cores (taskset -c 12,13), profiled: both were
//     bound by the CPU (1.2 s of CPU in 0.8 s), and a pass with one edit spent it on a path
//     object per walked note (each with its parsed parts: 20 MiB of the peak), a search of the
//     scan cache per note, rewriting all 8.5 MB of the cache for one changed entry (50 ms of
//     CPU beside the plan), and, after the base was replaced, 110-130 ms freeing the copies of
//     the records and giving the memory back before the pass reported. Now the walk keeps
//     plain text paths, the cache entries are found in one walk beside the sorted notes, a
//     pass that changed few entries writes only those beside the whole cache (which carries a
//     checksum and is no longer flushed), and the freeing runs after the report, the next pass
//     waiting for it. Interleaved pairs against the build before, whole process, load 14-31:
//     one edit 0.86x (1.10 -> 0.93 s), no change 0.83x; peak 169 -> 144-153 MiB. Beside
//     rclone: one edit 0.88x (0.71-1.03, load 28-31), the rows' own run 0.93x (0.86-0.94, load
//     31); no change 0.83x (0.69-1.00), the rows' run 0.83x; at 10,000 notes one edit 0.65x,
//     no change 0.58x; memory across 20 passes at 10,000 -1.0 % (26-32 MiB; 25-38 before).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/percent.hpp"
#include "support/apache_dav.hpp"
#include "vault_gen.hpp"

namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

struct Run {
    double seconds = 0;
    long peak_kib = 0;  // the child's largest resident size, as `/usr/bin/time -v` reports it
    std::string err;    // what the command wrote on stderr
    bool ok = false;
};

// Runs `argv` with stdout thrown away and stderr kept.
Run run(const Argv& argv) {
    Run result;
    const fs::path err_path =
        fs::temp_directory_path() / ("korvane-peers-" + std::to_string(::getpid()) + ".err");
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(null, 1);
        ::dup2(err, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    result.peak_kib = usage.ru_maxrss;
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // rg answers 1 when nothing matched; that is still a finished run.
    result.ok = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
    std::ifstream in(err_path);
    result.err.assign(std::istreambuf_iterator<char>(in), {});
    fs::remove(err_path);
    return result;
}

double median(std::vector<double> v) {
    std::ranges::sort(v);
    if (v.empty()) return 0;
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Our side's figure: the process time, or the in-process time it reports on stderr after `tag`.
std::optional<double> figure(const Run& r, std::string_view tag) {
    if (!r.ok) return std::nullopt;
    if (tag.empty()) return r.seconds;
    const std::size_t at = r.err.find(tag);
    if (at == std::string::npos) return std::nullopt;
    return std::strtod(r.err.c_str() + at + tag.size(), nullptr);
}

// One side of a comparison: the command of run `i` (-1 the warm-up), for rows that need a new
// place each run.
using Command = std::function<Argv(int)>;

// Runs the two sides in turn and prints the medians and the pair-by-pair ratio; with `memory`
// also the peak resident sizes and their ratio.
void compare(const char* row, const Command& ours, std::string_view tag, const Command& theirs,
             double goal, int runs, double memory_goal = 0, const char* peer_name = nullptr) {
    std::vector<double> a, b, ratio, mem_a, mem_b, mem_ratio;
    std::string peer;
    for (int i = -1; i < runs; ++i) {
        const Argv theirs_now = theirs(i);
        peer = peer_name ? peer_name : theirs_now[0];
        const Run ra = run(ours(i));
        const Run rb = run(theirs_now);
        const auto fa = figure(ra, tag);
        if (!fa || !rb.ok) {
            std::printf("%-34s failed: %s%s\n", row, ra.err.c_str(),
                        rb.ok ? "" : " (the peer failed)");
            return;
        }
        if (i < 0) continue;  // the warm-up
        a.push_back(*fa);
        b.push_back(rb.seconds);
        ratio.push_back(*fa / rb.seconds);
        mem_a.push_back(static_cast<double>(ra.peak_kib) / 1024);
        mem_b.push_back(static_cast<double>(rb.peak_kib) / 1024);
        mem_ratio.push_back(static_cast<double>(ra.peak_kib) / static_cast<double>(rb.peak_kib));
    }
    std::printf("%-34s ours %8.1f ms  %-6s %8.1f ms  ratio %.2f (%.2f-%.2f)  goal <= %.1f\n", row,
                median(a) * 1e3, peer.c_str(), median(b) * 1e3, median(ratio),
                *std::ranges::min_element(ratio), *std::ranges::max_element(ratio), goal);
    if (memory_goal > 0)
        std::printf("%-34s ours %8.1f MiB %-6s %8.1f MiB ratio %.2f (%.2f-%.2f)  goal <= %.1f\n",
                    "  peak resident", median(mem_a), peer.c_str(), median(mem_b),
                    median(mem_ratio), *std::ranges::min_element(mem_ratio),
                    *std::ranges::max_element(mem_ratio), memory_goal);
    std::fflush(stdout);
}

void compare(const char* row, const Argv& ours, std::string_view tag, const Argv& theirs,
             double goal, int runs) {
    compare(
        row, [&](int) { return ours; }, tag, [&](int) { return theirs; }, goal, runs);
}

// A vault of `notes` notes below `dir`, generated once and kept.
fs::path vault(const fs::path& dir, std::size_t notes, const std::string& kind = "vault") {
    const fs::path root = dir / (kind + "-" + std::to_string(notes));
    if (!fs::exists(root / ".korvane" / "generated")) {
        fs::remove_all(root);
        korvane::bench::generate_vault(root, notes);
        std::ofstream(root / ".korvane" / "generated") << notes << '\n';
    }
    return root;
}

std::string count_name(std::size_t notes) {
    return notes % 1000 == 0 ? std::to_string(notes / 1000) + "k" : std::to_string(notes);
}

// The first note of `vault` in name order, outside its own folders: the note the one-edit rows
// change on both sides (the same choice as `korvane_core_call sync --edit`).
fs::path first_note(const fs::path& vault) {
    std::optional<fs::path> first;
    for (const auto& e : fs::recursive_directory_iterator(vault)) {
        const fs::path& p = e.path();
        if (!e.is_regular_file() || p.extension() != ".md" ||
            p.lexically_relative(vault).native().starts_with('.'))
            continue;
        if (!first || p < *first) first = p;
    }
    return first.value_or(vault / "missing.md");
}

// rclone's own command line for copying the vault's notes (its hidden folders stay behind).
Argv rclone_copy(const fs::path& vault, const std::string& to) {
    return {"rclone", "copy", "-q", "--exclude", ".*/**", vault, to};
}

// The same after one line is appended to `note`, as the one-edit rows of ours do.
Argv edit_then(const fs::path& note, Argv copy) {
    Argv argv{"sh", "-c", "printf '\\nedit\\n' >> \"$0\" && exec \"$@\"", note};
    argv.insert(argv.end(), copy.begin(), copy.end());
    return argv;
}

// A copy of the generated vault `pristine` at `copy`, its notes without ids as a vault people
// already have, made before a timing starts and flushed to the disk so that neither side's
// flushes wait on it.
fs::path fresh_copy(const fs::path& pristine, const fs::path& copy) {
    std::error_code ec;
    fs::remove_all(copy, ec);
    fs::copy(pristine, copy, fs::copy_options::recursive, ec);
    ::sync();
    return copy;
}

// Removes what the runs of a row left, outside every timing.
void remove_all(const std::vector<fs::path>& paths) {
    std::error_code ec;
    for (const fs::path& p : paths) fs::remove_all(p, ec);
}

// Sync passes to a folder: first pass, nothing changed, one note edited, beside rclone copy of
// the same notes to a folder of its own; then 20 passes in one process with the resident size
// after each. Each first pass syncs a fresh copy of a vault whose notes have no ids into a
// folder that does not exist yet, and rclone copies into a new folder: nothing is deleted while
// either side is timed. The later rows go on from the last first pass of each side.
void folder_rows(const std::string& call, const fs::path& dir, std::size_t notes, int runs,
                 bool memory) {
    const fs::path pristine = vault(dir, notes, "sync-vault");
    const std::string n = count_name(notes);
    const auto at = [&](const char* what, int i) {
        return dir / (std::string(what) + "-" + n + "-" + std::to_string(i + 1));
    };
    std::vector<fs::path> made;
    for (int i = -1; i < runs; ++i)
        for (const char* what : {"first-vault", "first-location", "rclone-location"})
            made.push_back(at(what, i));
    remove_all(made);
    // Both sides copy into an empty folder made before the timing, as the user sets the
    // location up before a first sync.
    const auto empty_folder = [](const fs::path& folder) {
        fs::create_directories(folder);
        return folder;
    };
    compare(("folder first pass, " + n + " notes without ids, into an empty folder").c_str(),
            [&](int i) {
                return Argv{call, "sync", fresh_copy(pristine, at("first-vault", i)),
                            empty_folder(at("first-location", i))};
            },
            "",
            [&](int i) { return rclone_copy(pristine, empty_folder(at("rclone-location", i))); },
            1.5, runs, 1.5, "rclone");
    const fs::path v = at("first-vault", runs - 1);
    const std::string to = at("first-location", runs - 1);
    const std::string peer = at("rclone-location", runs - 1);
    const auto fixed = [](Argv argv) { return [argv](int) { return argv; }; };
    compare(("folder no-change pass, " + n + " notes").c_str(), fixed({call, "sync", v, to}), "",
            fixed(rclone_copy(v, peer)), 1.0, runs, 0, "rclone");
    compare(("folder one edit, " + n + " notes").c_str(),
            fixed({call, "sync", v, to, "--edit-note", first_note(v)}), "",
            fixed(edit_then(first_note(v), rclone_copy(v, peer))), 1.0, runs, 0, "rclone");
    if (memory) {
        const fs::path passes_vault = fresh_copy(pristine, dir / ("passes-vault-" + n));
        // Made first, as for the first-pass rows: a pass never makes its location's folder.
        const fs::path passes_to = empty_folder(dir / ("passes-location-" + n));
        made.push_back(passes_vault);
        made.push_back(passes_to);
        const Run passes = run({"sh", "-c", "\"$0\" sync \"$1\" \"$2\" --edit --passes 20 >&2",
                                call, passes_vault, passes_to});
        // A failed pass exits with 1, which `run` takes for a finished one.
        if (!passes.ok || passes.err.find("rss_bytes ") == std::string::npos) {
            std::printf("%-34s failed: %s\n", "memory across 20 passes", passes.err.c_str());
        } else {
            std::vector<double> rss;
            for (std::size_t at = passes.err.find("rss_bytes "); at != std::string::npos;
                 at = passes.err.find("rss_bytes ", at + 1))
                rss.push_back(std::strtod(passes.err.c_str() + at + 10, nullptr) / (1 << 20));
            if (!rss.empty()) {
                std::string each;
                for (double r : rss) each += std::to_string(static_cast<int>(r + 0.5)) + " ";
                const double low = *std::ranges::min_element(rss);
                const double high = *std::ranges::max_element(rss);
                std::printf(
                    "%-34s first %.1f MiB  last %.1f MiB  growth %.1f %% (range %.1f-%.1f MiB)  "
                    "goal <= 10 %%\n",
                    ("memory across 20 passes, " + n).c_str(), rss.front(), rss.back(),
                    (rss.back() / rss.front() - 1) * 100, low, high);
                std::printf(
                    "%-34s %s(MiB; pass 1 the first pass of notes without ids, then one "
                    "edit each)\n",
                    "", each.c_str());
                std::fflush(stdout);
            }
        }
    }
    remove_all(made);
}

// A value in a curl config file.
std::string config_text(std::string_view value) {
    std::string out = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A plain WebDAV copy of the vault's notes into `url` with 8 connections, the peer of the first
// pass: curl makes every folder (parents first, on one connection), then sends every note, 8 at
// a time. rclone cannot stand there: its WebDAV backend spaces its requests about 10 ms apart
// whatever its transfers, so it measures its own pacing (27 minutes for 50,000 notes). The
// request lists are written here, before the timing.
// The vault's visible folders (parents first) and notes, as vault-relative texts.
struct Listing {
    std::vector<std::string> folders, notes;
};

Listing list_vault(const fs::path& vault) {
    Listing l;
    for (auto it = fs::recursive_directory_iterator(vault);
         it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(vault).generic_string();
        if (it->path().filename().native().starts_with('.')) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory())
            l.folders.push_back(rel);
        else if (it->is_regular_file() && it->path().extension() == ".md")
            l.notes.push_back(rel);
    }
    std::ranges::sort(l.folders);  // a parent sorts before what it holds
    return l;
}

// The curl config lines every request list starts with: the account, and quiet failures.
std::string curl_account() {
    return std::string("user = ") +
           config_text(std::string(korvane::testing::ApacheDav::kUser) + ":" +
                       korvane::testing::ApacheDav::kPassword) +
           "\nsilent\nshow-error\nfail\n";
}

Argv curl_copy(const fs::path& vault, const std::string& url, const fs::path& lists) {
    const auto [folders, notes] = list_vault(vault);
    const std::string account = curl_account();
    fs::create_directories(lists);
    const fs::path mkcol = lists / "mkcol.cfg", put = lists / "put.cfg";
    {
        std::ofstream out(mkcol);
        out << account << "request = \"MKCOL\"\n"
            << "url = " << config_text(url + "/") << "\n";
        for (const std::string& f : folders)
            out << "url = " << config_text(url + "/" + korvane::percent_encode_path(f) + "/")
                << "\n";
    }
    {
        std::ofstream out(put);
        out << account;
        for (const std::string& note : notes)
            out << "upload-file = " << config_text((vault / note).string()) << "\n"
                << "url = " << config_text(url + "/" + korvane::percent_encode_path(note)) << "\n";
    }
    return {"sh", "-c",
            "curl -K \"$0\" >/dev/null && exec curl --parallel --parallel-max 8 -K \"$1\"", mkcol,
            put};
}

// The least a client that keeps no state of its own must do to find what changed between the
// vault and a copy of it at `url`: a stat of every note and one PROPFIND of each folder (depth
// 1), 8 at a time; with `edited`, that note is then sent. It stands beside the later WebDAV
// passes, where rclone would measure its own pacing of 10 ms a request.
Argv dav_floor(const fs::path& vault, const std::string& url, const fs::path& lists,
               const std::optional<fs::path>& edited) {
    const Listing l = list_vault(vault);
    fs::create_directories(lists);
    const fs::path propfind = lists / "propfind.cfg", put = lists / "put-one.cfg";
    {
        std::ofstream out(propfind);
        out << curl_account() << "request = \"PROPFIND\"\nheader = \"Depth: 1\"\n"
            << "url = " << config_text(url + "/") << "\n";
        for (const std::string& f : l.folders)
            out << "url = " << config_text(url + "/" + korvane::percent_encode_path(f) + "/")
                << "\n";
    }
    std::string script =
        "find \"$0\" -name '*.md' -printf '%s %T@\\n' >/dev/null && "
        "curl --parallel --parallel-max 8 -K \"$1\" >/dev/null";
    if (edited) {
        std::ofstream out(put);
        const std::string rel = edited->lexically_relative(vault).generic_string();
        out << curl_account() << "upload-file = " << config_text(edited->string()) << "\n"
            << "url = " << config_text(url + "/" + korvane::percent_encode_path(rel)) << "\n";
        script = "printf '\\nedit\\n' >> \"$3\" && " + script + " && exec curl -K \"$2\"";
    }
    return {"sh", "-c", script, vault, propfind, put, edited ? edited->string() : ""};
}

// Sync passes to the tests' own Apache (mod_dav): the first pass of a fresh vault whose notes
// have no ids into a new folder beside a plain copy with curl, and the later passes beside the
// floor of `dav_floor`, each side in folders of its own.
void webdav_rows(const std::string& call, const fs::path& dir, std::size_t notes, int runs) {
    std::string why;
    static std::unique_ptr<korvane::testing::ApacheDav> server =
        korvane::testing::ApacheDav::start(why);
    if (!server) {
        std::printf("WebDAV rows skipped: %s\n", why.c_str());
        return;
    }
    ::setenv("KORVANE_BENCH_DAV_USER", korvane::testing::ApacheDav::kUser, 1);
    ::setenv("KORVANE_BENCH_DAV_PASSWORD", korvane::testing::ApacheDav::kPassword, 1);
    const fs::path pristine = vault(dir, notes, "dav-vault");
    const std::string n = count_name(notes);
    const auto numbered = [&](const std::string& what, int i) {
        return what + "-" + n + "-" + std::to_string(i + 1);
    };
    const auto ours_at = [&](int i) { return "/dav/" + numbered("korvane", i); };
    const auto copied_at = [&](int i) { return "/dav/" + numbered("curl", i); };
    const auto vault_at = [&](int i) { return dir / numbered("dav-first-vault", i); };
    const auto clear = [&](const std::string& folder) {
        std::error_code ec;
        fs::remove_all(server->docroot() / folder.substr(1), ec);
    };
    std::vector<fs::path> made;
    std::vector<Argv> copies;
    for (int i = -1; i < runs; ++i) {
        clear(ours_at(i));
        clear(copied_at(i));
        made.push_back(vault_at(i));
        made.push_back(dir / numbered("curl-lists", i));
        copies.push_back(curl_copy(pristine, server->url(copied_at(i)), made.back()));
    }
    compare(
        ("WebDAV first pass, " + n + " notes without ids, into a new folder").c_str(),
        [&](int i) {
            return Argv{call, "sync", fresh_copy(pristine, vault_at(i)), server->url(ours_at(i))};
        },
        "", [&](int i) { return copies[i + 1]; }, 1.2, runs, 0, "curl -Z 8");
    std::printf(
        "  workload: a fresh copy of %s notes of 2-5 KB without ids (each given one and sent), "
        "synced into a new folder of a stock Apache mod_dav on this machine, beside curl "
        "--parallel --parallel-max 8 sending the same notes after making every folder; each "
        "side in a folder of its own, nothing deleted inside either timing\n",
        n.c_str());
    // The later rows go on from the last first pass of ours and the last copy of curl's.
    for (int i = -1; i < runs - 1; ++i) {
        clear(ours_at(i));
        clear(copied_at(i));
    }
    const fs::path v = vault_at(runs - 1);
    const std::string ours_last = server->url(ours_at(runs - 1));
    const std::string theirs_last = server->url(copied_at(runs - 1));
    made.push_back(dir / ("dav-floor-lists-" + n));
    compare(("WebDAV no-change pass, " + n + " notes").c_str(),
            [&](int) {
                return Argv{call, "sync", v, ours_last};
            },
            "", [&](int) { return dav_floor(v, theirs_last, made.back(), std::nullopt); }, 1.0,
            runs, 0, "floor");
    std::printf(
        "  workload: a pass with nothing changed on either side, beside the floor: a stat of "
        "every note (find) and a depth-1 PROPFIND of every folder of the copy, 8 at a time\n");
    compare(("WebDAV one edit, " + n + " notes").c_str(),
            [&](int) { return Argv{call, "sync", v, ours_last, "--edit-note", first_note(v)}; }, "",
            [&](int) { return dav_floor(v, theirs_last, made.back(), first_note(v)); }, 1.0, runs,
            0, "floor");
    std::printf(
        "  workload: one line added to one note, then a pass (the note sent, the manifest "
        "written under its lock and read back), beside the floor above and a PUT of that note\n");
    clear(ours_at(runs - 1));
    clear(copied_at(runs - 1));
    remove_all(made);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    bool tiny = false;
    bool sync_only = false;
    bool webdav_only = false;             // only the WebDAV sync rows
    bool folder_only = false;             // only the folder sync rows
    bool index_only = false;              // only the index rows
    std::vector<std::size_t> sync_notes;  // the sync rows' sizes, when not the usual ones
    fs::path dir = fs::temp_directory_path() / "korvane-bench-vaults";
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--tiny") {
            tiny = true;
        } else if (a == "--sync-only") {
            sync_only = true;
        } else if (a == "--webdav-only") {
            sync_only = webdav_only = true;
        } else if (a == "--folder-only") {
            sync_only = folder_only = true;
        } else if (a == "--index-only") {
            index_only = true;
        } else if (a == "--sync-notes" && i + 1 < argc) {
            sync_notes.push_back(std::strtoull(argv[++i], nullptr, 10));
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else {
            std::fputs(
                "usage: korvane_peers [--runs N] [--dir DIR] [--tiny] [--sync-only] "
                "[--webdav-only] [--folder-only] [--index-only] [--sync-notes N]\n",
                stderr);
            return 2;
        }
    }
    if (tiny) {
        runs = 1;
        dir = fs::temp_directory_path() / ("korvane-peers-tiny-" + std::to_string(::getpid()));
    }
    const std::string call =
        (fs::read_symlink("/proc/self/exe").parent_path() / "korvane_core_call").string();
    const std::size_t search_notes = tiny ? 50 : 10'000;
    // About 20,000 entries with the folders: the tree scan's limit.
    const std::size_t tree_notes = tiny ? 50 : 19'000;
    const std::size_t index_notes = tiny ? 50 : 50'000;
    const std::vector<std::size_t> index_sizes =
        tiny ? std::vector<std::size_t>{50} : std::vector<std::size_t>{10'000, 50'000};
    const std::vector<std::size_t> memory_sizes =
        tiny ? std::vector<std::size_t>{50} : std::vector<std::size_t>{4'000, 10'000, 50'000};

    if (!sync_only) {
        const fs::path index_vault = vault(dir, index_notes);
        const bool rg = have("rg");
        if (!rg) std::puts("rg is not installed: the search and index rows are skipped");

        if (rg && !index_only) {
            const fs::path search_vault = vault(dir, search_notes);
            compare("search_vault_cmd, one term", {call, "search", search_vault, "meridian"}, "",
                    {"rg", "-i", "-F", "-c", "meridian", search_vault}, 1.0, runs);
            compare("search_vault_cmd, three terms",
                    {call, "search", search_vault, "meridian garden harbour"}, "",
                    {"rg", "-i", "-F", "-c", "meridian", search_vault}, 1.0, runs);
        }
        if (!index_only) {
            const fs::path tree_vault = vault(dir, tree_notes);
            compare("tree_scan", {call, "tree", tree_vault}, "",
                    {"find", tree_vault, "-printf", "%y %s %T@ %P\\n"}, 1.2, runs);
        }
        if (rg) {
            // A cold start of the index as the application meets it when a vault opens: the
            // first index_delta of a process walks the vault and reads every note, its front
            // matter, tags, links, headings and tasks, and writes the whole snapshot; the peer
            // reads every note once. The warm-up pair leaves the notes in the page cache for both
            // sides. The call is timed in its process, which the application has running already
            // when a vault opens; the row after times the whole process, start and exit included.
            for (const std::size_t notes : index_sizes) {
                const fs::path v = vault(dir, notes);
                const std::string n = count_name(notes);
                compare(("cold index, " + n + " notes").c_str(), {call, "index", v},
                        "cold index_delta: ", {"rg", "-c", "#", v}, 1.5, runs);
                std::printf(
                    "  workload: %s notes of 2-5 KB, the first index_delta since 0 of a "
                    "new process (walk, read and parse every note, the whole snapshot "
                    "written) beside the whole rg -c '#' over the same folder; page cache "
                    "warm on both sides\n",
                    n.c_str());
                compare(("  the same, whole process, " + n).c_str(), {call, "index", v}, "",
                        {"rg", "-c", "#", v}, 1.5, runs);
            }
            compare("index_delta since 0, warm index", {call, "index", index_vault, "--warm"},
                    "warm index_delta: ", {"rg", "-c", "#", index_vault}, 1.5, runs);
            std::printf(
                "  workload: %s notes, the in-process time of a second index_delta "
                "since 0 on a built index (every note checked by its stamp, the whole "
                "snapshot written) beside the whole rg -c '#' process\n",
                count_name(index_notes).c_str());
        }
        // Memory: what the index holds once built, against the size of its own snapshot.
        for (const std::size_t notes : memory_sizes) {
            const fs::path v = vault(dir, notes);
            const Run memory = run({"sh", "-c", "\"$0\" memory \"$1\" >&2", call, v});
            std::printf("%-34s %s", ("index memory, " + count_name(notes) + " notes").c_str(),
                        memory.ok ? memory.err.c_str() : "failed\n");
        }
        std::puts(
            "  workload: the index built once in a new process; ratio = heap bytes in use "
            "after the build (reply freed, threads gone) less those before, over the "
            "snapshot reply's bytes; rss_ratio the same for the resident size  "
            "goal: ratio <= 3.0");
    }

    // The sync rows; 50,000 notes only with KORVANE_BENCH_SYNC_50K=1 (about 20 minutes more).
    if (index_only) {
        // The index rows alone.
    } else if (!have("rclone")) {
        std::puts("rclone is not installed: the sync rows are skipped");
    } else {
        std::vector<std::size_t> sync_sizes{1'000, 10'000};
        if (tiny) sync_sizes = {50};
        if (!tiny && std::getenv("KORVANE_BENCH_SYNC_50K")) sync_sizes.push_back(50'000);
        if (!sync_notes.empty()) sync_sizes = sync_notes;
        for (std::size_t notes : sync_sizes)
            if (!webdav_only)
                folder_rows(call, dir, notes, notes > 10'000 ? std::min(runs, 3) : runs,
                            notes == (tiny ? 50 : 10'000));
        for (std::size_t notes : sync_sizes)
            if (!folder_only)
                webdav_rows(call, dir, notes, notes > 10'000 ? std::min(runs, 3) : runs);
    }
    if (tiny) fs::remove_all(dir);
    return 0;
}
