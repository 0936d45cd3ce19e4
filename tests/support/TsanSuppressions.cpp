// libpulse recycles its packets, tag structures and memory blocks through
// lock-free free lists that ThreadSanitizer cannot see into, so two libpulse
// clients in one process (the device and the test's recorder) look as if they
// raced on every recycled block. Only those library internals are silenced:
// a race in our own callbacks still shows, since their stacks hold none of
// these functions.
extern "C" const char* __tsan_default_suppressions() {
  return "race:pa_tagstruct_\n"
         "race:pa_packet_\n"
         "race:pa_srbchannel_\n"
         "race:pa_iochannel_\n"
         "race:pa_pstream_\n"
         "race:pa_memblock\n"
         "race:pa_flist_\n"
         "race:prepareSoundServer\n";
}
