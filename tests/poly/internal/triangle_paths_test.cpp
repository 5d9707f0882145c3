// The triangle members on every vector path of the dispatch, each against
// the plain evaluation of every row and pixel.
#include "simd_paths.h"
#include "triangle_fixture.h"

using namespace poly_test;

namespace {

class TrianglePaths : public kel_test::OnEveryPath<TriangleTest> {};

TEST_P(TrianglePaths, RandomTrianglesMatchThePerPixelRule) { random_triangles(600); }

KEL_TEST_ON_EVERY_PATH(TrianglePaths);

}  // namespace
