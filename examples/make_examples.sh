#!/usr/bin/env bash
# Rebuilds the example models with the project's builder (run from anywhere
# after building; needs the A-form template in data/build/).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="${1:-$root/build}/tools/Quillonp_build/Quillonp_build"
template="$root/data/build/aform.template"
# An 11-base-pair stem closed by a GAAA tetraloop (26 nucleotides).
"$build" -t "$template" GGAGCACUGCCGAAAGGCAGUGCUCC '(((((((((((....)))))))))))' "$here/hairpin/hairpin.pdb"
# A self-complementary 12-base-pair duplex (two chains of 12 nucleotides).
"$build" -t "$template" 'GGCAUGCAUGCC&GGCAUGCAUGCC' '((((((((((((&))))))))))))' "$here/duplex/duplex.pdb"
