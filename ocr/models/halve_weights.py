"""Stores the large 32-bit float constants of an ONNX model as 16-bit floats.

Each Constant node holding at least MIN_ELEMENTS floats (all within the
half-precision range) becomes a Constant of 16-bit floats and a Cast back to
32-bit under the old output name, so the graph computes in 32-bit floats as
before; ONNX Runtime folds the casts when it loads the model. The recogniser's
weights are such constants: the file halves, and the readings of our OCR
corpus stay the same (bench_ocr measures both). Written against the protobuf
wire format, so the build needs no ONNX package; only the fields this
rewriting touches are read, every other byte is copied as it stands.
"""
import struct

FLOAT, FLOAT16 = 1, 10
MIN_ELEMENTS = 16
HALF_MAX = 65504.0


def _varint(buf, i):
    shift = result = 0
    while True:
        b = buf[i]
        i += 1
        result |= (b & 0x7F) << shift
        if b < 0x80:
            return result, i
        shift += 7


def _encode_varint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def _fields(buf):
    """Yields (field number, wire type, value, the field's bytes as they stand)."""
    i = 0
    while i < len(buf):
        start = i
        key, i = _varint(buf, i)
        number, wire = key >> 3, key & 7
        if wire == 0:
            value, i = _varint(buf, i)
        elif wire == 1:
            value, i = buf[i:i + 8], i + 8
        elif wire == 5:
            value, i = buf[i:i + 4], i + 4
        elif wire == 2:
            n, i = _varint(buf, i)
            value, i = buf[i:i + n], i + n
        else:
            raise ValueError(f"unsupported protobuf wire type {wire}")
        if i > len(buf):
            raise ValueError("truncated protobuf message")
        yield number, wire, value, buf[start:i]


def _bytes_field(number, payload):
    return _encode_varint(number << 3 | 2) + _encode_varint(len(payload)) + payload


def _int_field(number, n):
    return _encode_varint(number << 3) + _encode_varint(n)


def _float_constant(node):
    """(output name, dims, values) of a Constant node holding enough 32-bit
    floats that fit a half, else None."""
    op, outputs, attributes = None, [], []
    for number, _, value, _ in _fields(node):
        if number == 4:
            op = bytes(value)
        elif number == 2:
            outputs.append(bytes(value))
        elif number == 5:
            attributes.append(value)
    if op != b"Constant" or len(outputs) != 1 or len(attributes) != 1:
        return None
    name = tensor = None
    for number, _, value, _ in _fields(attributes[0]):
        if number == 1:
            name = bytes(value)
        elif number == 5:
            tensor = value
    if name != b"value" or tensor is None:
        return None
    dims, dtype, raw, floats = [], None, None, []
    for number, wire, value, _ in _fields(tensor):
        if number == 1:
            if wire == 0:
                dims.append(value)
            else:
                j = 0
                while j < len(value):
                    d, j = _varint(value, j)
                    dims.append(d)
        elif number == 2:
            dtype = value
        elif number == 9:
            raw = bytes(value)
        elif number == 4:
            data = bytes(value)
            floats.extend(struct.unpack(f"<{len(data) // 4}f", data))
        elif number != 8:  # anything but the name (external data, segments): leave it
            return None
    if dtype != FLOAT:
        return None
    count = 1
    for d in dims:
        count *= d
    values = list(struct.unpack(f"<{len(raw) // 4}f", raw)) if raw is not None else floats
    if count < MIN_ELEMENTS or len(values) != count or not all(abs(v) <= HALF_MAX for v in values):
        return None
    return outputs[0], dims, values


def _halve_node(node):
    found = _float_constant(node)
    if found is None:
        return [node]
    output, dims, values = found
    half = output + b"_fp16"
    tensor = (b"".join(_int_field(1, d) for d in dims) + _int_field(2, FLOAT16) + _bytes_field(8, half)
              + _bytes_field(9, struct.pack(f"<{len(values)}e", *values)))
    # AttributeProto type 4 is TENSOR, 2 is INT.
    constant = (_bytes_field(2, half) + _bytes_field(4, b"Constant")
                + _bytes_field(5, _bytes_field(1, b"value") + _bytes_field(5, tensor) + _int_field(20, 4)))
    cast = (_bytes_field(1, half) + _bytes_field(2, output) + _bytes_field(4, b"Cast")
            + _bytes_field(5, _bytes_field(1, b"to") + _int_field(3, FLOAT) + _int_field(20, 2)))
    return [constant, cast]


def halve_model(model):
    """The model's bytes with its large float constants stored as halves, and
    how many constants were rewritten."""
    out, halved = bytearray(), 0
    for number, _, value, raw in _fields(model):
        if number != 7:  # ModelProto.graph
            out += raw
            continue
        graph = bytearray()
        for g_number, _, g_value, g_raw in _fields(value):
            if g_number != 1:  # GraphProto.node
                graph += g_raw
                continue
            nodes = _halve_node(g_value)
            halved += len(nodes) == 2
            for node in nodes:
                graph += _bytes_field(1, node)
        out += _bytes_field(7, bytes(graph))
    return bytes(out), halved
