# Doxygen input filter for the guides: gives each section heading the label a
# forge gives it (lower case, punctuation dropped, spaces as hyphens), so that
# a link to "#naming-the-port" or "linux-c.md#why-an-open-failed" resolves in
# the reference as it does where the guide is read as Markdown. The guides
# themselves stay plain Markdown. Page titles (one #) keep the page's own name.
/^```/ { fenced = !fenced }
!fenced && /^##+ / {
  label = tolower($0)
  sub(/^#+ /, "", label)
  gsub(/[^a-z0-9 _-]/, "", label)
  gsub(/ /, "-", label)
  $0 = $0 " {#" label "}"
}
!fenced { $0 = local_links($0) }
{ print }

# Labels are global in the reference: a link into another guide needs only
# its anchor, and a link to a whole guide names its page (md_ and the file's
# name, hyphens as underscores), which Doxygen would otherwise resolve
# through the guide's full path, broken by a space in it.
function local_links(line,    out, at, name) {
  out = ""
  while (match(line, /\]\([a-z0-9_-]+\.md[#)]/)) {
    at = RSTART + 2
    out = out substr(line, 1, RSTART + 1)
    line = substr(line, at)
    if (match(line, /^[a-z0-9_-]+\.md#/)) {
      sub(/^[a-z0-9_-]+\.md/, "", line)
    } else {
      name = line
      sub(/\.md\).*/, "", name)
      sub(/^[a-z0-9_-]+\.md/, "", line)
      gsub(/-/, "_", name)
      out = out "@ref md_" name
    }
  }
  return out line
}
