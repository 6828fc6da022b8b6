#!/usr/bin/python3
"""Rewrites the PP-OCRv4 Chinese recogniser so that OpenCV 4.6 cv::dnn runs it.

The shipped graph computes its Reshape targets from Shape of a dynamic input,
broadcasts per-channel constants along the last axis of 3-D tensors, uses a
5-D reshape/transpose in attention and a ReduceMean that OpenCV imports with
the shapes of the first input baked in; OpenCV 4.6 fails on all of them. The
rewrite keeps the weights and changes only the plumbing:

  * the token-mixing part works on [1, N, C]; every Reshape target is a
    constant with -1 for the number of time steps N, so one model serves
    every input width (a multiple of 8; N = width / 8, batch 1);
  * LayerNorm's mean and centring become products with constant matrices
    (x @ (I - 1/C), x^2 @ 1/C, 1/s @ 1), so no ReduceMean and no broadcast of
    a [1, N, 1] tensor remain;
  * every Mul or Add with a per-channel constant (LayerNorm scale and shift,
    Linear bias) is wrapped in Reshape [N, C] ... [1, N, C], where the
    broadcast works;
  * attention uses a 4-D form [1, N, 24, 15] -> [1, 24, N, 15], sliced into q,
    k and v of [1, 8, N, 15] without the Squeeze;
  * the final Linear becomes a 1x1 convolution, so the output is
    [1, 6625, 1, N] with the class scores along axis 1 (softmax over it).

Usage: rewrite_rec.py SOURCE.onnx OUTPUT.onnx
"""
import os
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper

HEIGHT = 48
CHANNELS = 120
HEADS = 8
HEAD_DIM = 15
# The width written into the model's input; OpenCV takes the real width from
# each input, since no Reshape target depends on it.
DECLARED_WIDTH = 320


def constants_of(graph):
    values = {}
    for node in graph.node:
        if node.op_type == "Constant":
            values[node.output[0]] = numpy_helper.to_array(node.attribute[0].t)
    return values


def rewrite(source, width):
    if width % 8 != 0 or width <= 0:
        raise SystemExit(f"width {width} is not a positive multiple of 8")
    steps = width // 8
    model = onnx.load(source)
    graph = model.graph
    consts = constants_of(graph)
    for key in ("linear_85.w_0", "linear_85.b_0", "linear_77.w_0"):
        if key not in consts:
            raise SystemExit(f"{source}: not the expected recogniser graph (no {key})")

    nodes = list(graph.node)
    out_nodes = []
    extra = []  # (name, array) constants to add

    def const(name, array):
        extra.append(helper.make_node("Constant", [], [name], value=numpy_helper.from_array(array, name)))
        return name

    def by_output(name):
        for n in nodes:
            if name in n.output:
                return n
        raise SystemExit(f"{source}: node for {name} not found")

    # Names in the shipped graph that the rewrite keys on.
    first_reshape = by_output("flatten_14.tmp_0")      # [B,120,1,N] -> [B,120,N]
    first_transpose = by_output("transpose_43.tmp_0")  # -> [B,N,120]
    last_reshape = by_output("reshape2_29.tmp_0")      # [B,N,120] -> [B,1,N,120]
    final_squeeze = by_output("squeeze_0.tmp_0")
    final_transpose = by_output("transpose_51.tmp_0")
    final_matmul = by_output("p2o.MatMul.25")
    final_add = by_output("p2o.Add.277")
    final_softmax = by_output("softmax_11.tmp_0")
    output_name = graph.output[0].name

    skip = {id(n) for n in (first_reshape, first_transpose, final_squeeze, final_transpose, final_matmul, final_add,
                            final_softmax)}
    attention_reshapes = {}  # output name of a 5-D qkv reshape -> its transpose output
    for n in nodes:
        if n.op_type == "Transpose" and list(helper.get_attribute_value(n.attribute[0])) == [2, 0, 3, 1, 4]:
            attention_reshapes[n.input[0]] = n.output[0]

    reduce_means = {n.output[0] for n in nodes if n.op_type == "ReduceMean"}
    in_tokens = False
    for n in nodes:
        if n is first_transpose:
            in_tokens = True
        if n is last_reshape:
            in_tokens = False
        if id(n) in skip:
            continue
        if n is first_reshape:
            continue
        if n.op_type == "Reshape" and n.output[0] in attention_reshapes:
            # [B*N, 360] -> [B, N, 24, 15] -> transpose (0, 2, 1, 3) -> [B, 24, N, 15]
            target = const(n.output[0] + ".shape", np.array([1, -1, 3 * HEADS, HEAD_DIM], np.int64))
            out_nodes.append(helper.make_node("Reshape", [n.input[0], target], [n.output[0]]))
            continue
        if n.op_type == "Transpose" and n.input[0] in attention_reshapes:
            out_nodes.append(helper.make_node("Transpose", [n.input[0]], [n.output[0]], perm=[0, 2, 1, 3]))
            continue
        if n.op_type == "Slice" and n.input[0] in attention_reshapes.values():
            starts = helper.get_attribute_value(next(a for a in n.attribute if a.name == "starts"))[0]
            ends = helper.get_attribute_value(next(a for a in n.attribute if a.name == "ends"))[0]
            out_nodes.append(helper.make_node("Slice", [n.input[0]], [n.output[0]], axes=[1],
                                              starts=[starts * HEADS], ends=[ends * HEADS]))
            continue
        if n.op_type == "Squeeze" and n is not final_squeeze:
            # q, k, v stay [B, 8, N, 15]: the Squeeze becomes an identity.
            out_nodes.append(helper.make_node("Identity", [n.input[0]], [n.output[0]]))
            continue
        if n.op_type == "Reshape" and n.input[0].startswith("transpose_") and n is not last_reshape:
            # Attention output [B, N, 8, 15] -> [B, N, 120]
            target = const(n.output[0] + ".shape", np.array([1, -1, CHANNELS], np.int64))
            out_nodes.append(helper.make_node("Reshape", [n.input[0], target], [n.output[0]]))
            continue
        if n is last_reshape:
            # [B, N, 120] -> [B, 1, N, 120]; the following transpose gives [B, 120, 1, N].
            target = const("reshape_back.shape", np.array([1, 1, -1, CHANNELS], np.int64))
            out_nodes.append(helper.make_node("Reshape", [n.input[0], target], [n.output[0]]))
            continue
        if in_tokens and n.op_type == "Sub" and n.input[1] in reduce_means:
            # x - mean(x) as one linear map: x @ (I - 1/C)
            centre = const(n.output[0] + ".centre",
                           (np.eye(CHANNELS) - 1.0 / CHANNELS).astype(np.float32))
            out_nodes.append(helper.make_node("MatMul", [n.input[0], centre], [n.output[0]]))
            continue
        if in_tokens and n.op_type == "ReduceMean":
            avg = const(n.output[0] + ".avg", np.full((CHANNELS, 1), 1.0 / CHANNELS, np.float32))
            out_nodes.append(helper.make_node("MatMul", [n.input[0], avg], [n.output[0]]))
            continue
        if in_tokens and n.op_type == "Div" and n.input[1].startswith("p2o.Sqrt"):
            ones = const(n.output[0] + ".spread", np.ones((1, CHANNELS), np.float32))
            out_nodes.append(helper.make_node("MatMul", [n.input[1], ones], [n.output[0] + ".den"]))
            out_nodes.append(helper.make_node("Div", [n.input[0], n.output[0] + ".den"], [n.output[0]]))
            continue
        if (n.op_type in ("Mul", "Add") and in_tokens and n.input[1] in consts
                and consts[n.input[1]].ndim == 1 and consts[n.input[1]].size > 1):
            size = consts[n.input[1]].size
            flat = const(n.output[0] + ".flat", np.array([-1, size], np.int64))
            back = const(n.output[0] + ".back", np.array([1, -1, size], np.int64))
            out_nodes.append(helper.make_node("Reshape", [n.input[0], flat], [n.output[0] + ".2d"]))
            out_nodes.append(helper.make_node(n.op_type, [n.output[0] + ".2d", n.input[1]], [n.output[0] + ".2d.out"]))
            out_nodes.append(helper.make_node("Reshape", [n.output[0] + ".2d.out", back], [n.output[0]]))
            continue
        out_nodes.append(n)
        if n.output[0] == first_reshape.input[0]:
            # [B, 120, 1, N] -> transpose (0, 3, 2, 1) -> [B, N, 1, 120] -> [B, N, 120]
            out_nodes.append(helper.make_node("Transpose", [n.output[0]], ["tokens.nhwc"], perm=[0, 3, 2, 1]))
            target = const("tokens.shape", np.array([1, -1, CHANNELS], np.int64))
            out_nodes.append(helper.make_node("Reshape", ["tokens.nhwc", target], [first_transpose.output[0]]))

    # Final Linear as a 1x1 convolution over [B, C, 1, N], softmax over classes.
    w = consts["linear_85.w_0"]  # [C, classes]
    b = consts["linear_85.b_0"]
    conv_w = const("head.w", np.ascontiguousarray(w.T.reshape(w.shape[1], w.shape[0], 1, 1)))
    conv_b = const("head.b", b.astype(np.float32))
    out_nodes.append(helper.make_node("Conv", [final_squeeze.input[0], conv_w, conv_b], ["head.logits"],
                                      kernel_shape=[1, 1]))
    out_nodes.append(helper.make_node("Softmax", ["head.logits"], [output_name], axis=1))

    # Drop what no longer feeds the output (the Shape arithmetic).
    all_nodes = extra + out_nodes
    needed = {output_name}
    kept = []
    for n in reversed(all_nodes):
        if any(o in needed for o in n.output):
            kept.append(n)
            needed.update(i for i in n.input if i)
    kept.reverse()
    # Turn the remaining Constant nodes into initializers: smaller graph, faster import.
    inits = []
    final_nodes = []
    for n in kept:
        if n.op_type == "Constant":
            t = n.attribute[0].t
            t.name = n.output[0]
            inits.append(t)
        else:
            final_nodes.append(n)

    classes = w.shape[1]
    x = helper.make_tensor_value_info(graph.input[0].name, onnx.TensorProto.FLOAT, [1, 3, HEIGHT, width])
    y = helper.make_tensor_value_info(output_name, onnx.TensorProto.FLOAT, [1, classes, 1, steps])
    new_graph = helper.make_graph(final_nodes, "ppocr_rec", [x], [y], initializer=inits)
    out = helper.make_model(new_graph, opset_imports=list(model.opset_import), producer_name="veltrane-rewrite")
    out.ir_version = model.ir_version
    onnx.checker.check_model(out)
    return out


def main(argv):
    if len(argv) != 3:
        print("usage: rewrite_rec.py SOURCE.onnx OUTPUT.onnx", file=sys.stderr)
        return 2
    source, target = argv[1], argv[2]
    os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
    model = rewrite(source, DECLARED_WIDTH)
    tmp = target + ".tmp"
    onnx.save(model, tmp)
    os.replace(tmp, target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
