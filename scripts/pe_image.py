"""Reads what the release scripts and checks need from a PE file and a PDB, from the bytes
alone: the header flags, the data directories, the sections, the debug link, the CodeView
record of the debug directory, and the identity a PDB carries. objdump shows most of this,
but as text meant for people; the identity of a PDB it does not show at all.
"""
import zlib
import struct

DYNAMIC_BASE = 0x0040
NX_COMPAT = 0x0100
HIGH_ENTROPY_VA = 0x0020
NO_SEH = 0x0400

DIRECTORY_EXPORT = 0
DIRECTORY_SECURITY = 4  # the Authenticode signature: a file offset, not an address
DIRECTORY_BASERELOC = 5
DIRECTORY_DEBUG = 6
DEBUG_TYPE_CODEVIEW = 2

PDB_MAGIC = b"Microsoft C/C++ MSF 7.00\r\n\x1aDS\0\0\0"
PDB_INFO_STREAM = 1


def read_pe(data):
    """The header fields the checks use, and the sections to map addresses to file offsets."""
    lfanew = struct.unpack_from("<I", data, 0x3C)[0]
    if data[lfanew:lfanew + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    machine, sections, stamp, symbols, symbol_count, optional_size, _ = struct.unpack_from("<HHIIIHH", data, lfanew + 4)
    optional = lfanew + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    wide = magic == 0x20B  # PE32+ (x64)
    dll_characteristics = struct.unpack_from("<H", data, optional + 70)[0]
    count_at = optional + (108 if wide else 92)
    count = struct.unpack_from("<I", data, count_at)[0]
    directories = [struct.unpack_from("<II", data, count_at + 4 + 8 * i) for i in range(count)]
    table = optional + optional_size
    # Names longer than 8 bytes (.gnu_debuglink) stand in the string table after the symbols,
    # which a stripped image still has; the header then holds "/OFFSET".
    strings = symbols + 18 * symbol_count
    section_list = []
    for i in range(sections):
        name, vsize, vaddr, raw_size, raw_ptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
        name = name.rstrip(b"\0").decode()
        if name.startswith("/") and symbols:
            at = strings + int(name[1:])
            name = data[at:data.index(b"\0", at)].decode()
        section_list.append({"name": name, "address": vaddr, "size": vsize, "offset": raw_ptr, "raw_size": raw_size})
    return {"machine": machine, "stamp": stamp, "wide": wide, "dll_characteristics": dll_characteristics,
            "directories": directories, "sections": section_list}


def file_offset(pe, rva):
    for s in pe["sections"]:
        if s["address"] <= rva < s["address"] + max(s["size"], s["raw_size"]):
            return s["offset"] + rva - s["address"]
    raise ValueError("address %#x lies in no section" % rva)


def section(pe, name):
    """The section of that name, or None."""
    return next((s for s in pe["sections"] if s["name"] == name), None)


def exports(pe, data):
    """{name: address} of the functions exported by name."""
    rva, size = pe["directories"][DIRECTORY_EXPORT]
    if not size:
        return {}
    at = file_offset(pe, rva)
    functions, names, ordinals = struct.unpack_from("<III", data, at + 28)
    count = struct.unpack_from("<I", data, at + 24)[0]
    found = {}
    for i in range(count):
        name_at = file_offset(pe, struct.unpack_from("<I", data, file_offset(pe, names) + 4 * i)[0])
        name = data[name_at:data.index(b"\0", name_at)].decode()
        ordinal = struct.unpack_from("<H", data, file_offset(pe, ordinals) + 2 * i)[0]
        found[name] = struct.unpack_from("<I", data, file_offset(pe, functions) + 4 * ordinal)[0]
    return found


def debuglink(pe, data):
    """(file name, CRC-32) from the .gnu_debuglink section, or None."""
    link = section(pe, ".gnu_debuglink")
    if link is None:
        return None
    raw = data[link["offset"]:link["offset"] + min(link["size"] or link["raw_size"], link["raw_size"])]
    return raw[:raw.index(b"\0")].decode(), int.from_bytes(raw[-4:], "little")


def debug_file_matches(dll_data, debug_path):
    """Whether the debug file is the one the DLL links to, by name and CRC-32."""
    link = debuglink(read_pe(dll_data), dll_data)
    return link is not None and link[0] == debug_path.name and link[1] == zlib.crc32(debug_path.read_bytes())


def debug_entries(pe, data):
    """(type, time stamp, file offset, size) of each debug directory entry."""
    rva, size = pe["directories"][DIRECTORY_DEBUG]
    if rva == 0:
        return []
    start = file_offset(pe, rva)
    entries = []
    for at in range(start, start + size, 28):
        _, stamp, _, _, kind, data_size, _, pointer = struct.unpack_from("<IIHHIIII", data, at)
        entries.append((kind, stamp, pointer, data_size))
    return entries


def codeview(pe, data):
    """The PDB the image names: (GUID bytes, age, file name), or None."""
    for kind, _, pointer, size in debug_entries(pe, data):
        if kind == DEBUG_TYPE_CODEVIEW and data[pointer:pointer + 4] == b"RSDS":
            guid = data[pointer + 4:pointer + 20]
            age = struct.unpack_from("<I", data, pointer + 20)[0]
            name = data[pointer + 24:pointer + size].split(b"\0")[0].decode()
            return guid, age, name
    return None


def pdb_identity(data):
    """(GUID bytes, age) from a PDB's info stream, which a debugger matches against the
    image's CodeView record before it trusts the PDB's names."""
    if not data.startswith(PDB_MAGIC):
        raise ValueError("not a PDB (MSF 7.00) file")
    block_size, _, _, directory_bytes, _, map_block = struct.unpack_from("<6I", data, len(PDB_MAGIC))

    def blocks(first, count):
        return struct.unpack_from("<%dI" % count, data, first * block_size)

    def join(indices, length):
        return b"".join(data[i * block_size:(i + 1) * block_size] for i in indices)[:length]

    directory_blocks = -(-directory_bytes // block_size)
    directory = join(blocks(map_block, directory_blocks), directory_bytes)
    streams = struct.unpack_from("<I", directory, 0)[0]
    sizes = struct.unpack_from("<%dI" % streams, directory, 4)
    at = 4 + 4 * streams
    for index, size in enumerate(sizes):
        count = 0 if size == 0xFFFFFFFF else -(-size // block_size)
        indices = struct.unpack_from("<%dI" % count, directory, at)
        at += 4 * count
        if index == PDB_INFO_STREAM:
            info = join(indices, size)
            _, _, age = struct.unpack_from("<III", info, 0)
            return info[12:28], age
    raise ValueError("the PDB has no info stream")


def guid_text(guid):
    """The GUID as Windows tools print it."""
    d1, d2, d3 = struct.unpack_from("<IHH", guid, 0)
    rest = guid[8:].hex().upper()
    return "%08X-%04X-%04X-%s-%s" % (d1, d2, d3, rest[:4], rest[4:])
