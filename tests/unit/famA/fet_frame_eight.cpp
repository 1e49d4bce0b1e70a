// The builds of the eight-term frame, linked into the tests.
#include "fet_fixture.h"
#if !VKR_NEWER_RELEASE

#include "../../../modules/ferroelectric_transistor/fet_eight_term_builds.h"

namespace fama {

// The table is a function-local static, built on the first call, so it does not depend on the
// initialization order of other translation units, and the returned reference stays valid between
// calls.
const std::vector<BuildRef> &eightTermBuilds() {
    using namespace vkr::fet;
    // The build's type and its name are written separately, so a new entry must give the same
    // identifier twice; "eight" is the frame string stored beside it.
    static const std::vector<BuildRef> all = {
        buildRef<A027>("A027", "eight"), buildRef<A028>("A028", "eight"), buildRef<A029>("A029", "eight"),
        buildRef<A021>("A021", "eight"), buildRef<A025>("A025", "eight"), buildRef<A026>("A026", "eight"),
        buildRef<A034>("A034", "eight"), buildRef<A017>("A017", "eight"), buildRef<A016>("A016", "eight"),
        buildRef<A019>("A019", "eight"), buildRef<A023>("A023", "eight"), buildRef<A024>("A024", "eight"),
        buildRef<A022>("A022", "eight"), buildRef<A018>("A018", "eight"), buildRef<A020>("A020", "eight"),
        buildRef<A033>("A033", "eight"), buildRef<A141>("A141", "eight"), buildRef<A142>("A142", "eight"),
        buildRef<A031>("A031", "eight"), buildRef<A135>("A135", "eight"), buildRef<A136>("A136", "eight"),
        buildRef<A137>("A137", "eight"), buildRef<A040>("A040", "eight"), buildRef<A140>("A140", "eight"),
        buildRef<A030>("A030", "eight"), buildRef<A039>("A039", "eight"), buildRef<A046>("A046", "eight"),
    };
    return all;
}

}  // namespace fama

#endif
