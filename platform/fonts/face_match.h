// Finding a font file for a family, weight and slant through fontconfig.
#pragma once

#include <string>

struct FaceMatch {
  std::string family;
  std::string file;
  int index = 0;  // the face inside the file
};

constexpr char kFallbackFamily[] = "DejaVu Sans";

// The face of the family (any case) nearest the weight (100 to 1000, 400
// regular) and slant; DejaVu Sans when the family is empty or not found,
// DejaVu Sans's file by name when fontconfig finds not even that.
FaceMatch MatchFace(const std::string& family, int weight, bool italic);
