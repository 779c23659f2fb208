// Lets a folder's library exist before its first source file does.
namespace quellmark_empty_unit {}
