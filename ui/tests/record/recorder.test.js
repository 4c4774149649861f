import { describe, expect, it } from 'vitest';
import { canvasSize, pickRecorderType, recorderBitrate, writesH264 } from '../../src/record/recorder.js';

describe('recorderBitrate', () => {
  it.each([
    [1920, 0, 6000000],
    [2560, 0, 6000000],
    [1280, 0, 3000000],
    [1919, 0, 3000000],
    [640, 0, 1500000],
    [1279, 0, 1500000],
    [1280, 200, 500000],
    [1280, 20000, 16000000],
    [1280, 2500, 2500000],
    [640, 500, 500000],
    [1920, 16000, 16000000],
    [1280, -5, 3000000],
  ])('width %i, %i kbps -> %i bit/s', (width, kbps, bits) => expect(recorderBitrate(width, kbps)).toBe(bits));
});

describe('pickRecorderType', () => {
  const supports = (...types) => (t) => types.includes(t);
  it.each([
    ['H.264 in MP4', ['video/mp4;codecs=h264', 'video/webm'], 'video/mp4;codecs=h264', 'mp4'],
    ['avc1 before bare MP4', ['video/mp4', 'video/mp4;codecs=avc1', 'video/webm'], 'video/mp4;codecs=avc1', 'mp4'],
    ['bare MP4', ['video/mp4', 'video/webm;codecs=vp9'], 'video/mp4', 'mp4'],
    ['this engine: H.264 in Matroska', ['video/x-matroska;codecs=avc1', 'video/webm;codecs=h264', 'video/webm;codecs=vp9', 'video/webm'], 'video/x-matroska;codecs=avc1', 'mkv'],
    ['H.264 through the WebM name', ['video/webm;codecs=h264', 'video/webm;codecs=vp9'], 'video/webm;codecs=h264', 'mkv'],
    ['no H.264: VP9', ['video/webm;codecs=vp9', 'video/webm;codecs=vp8', 'video/webm'], 'video/webm;codecs=vp9', 'webm'],
    ['VP8', ['video/webm;codecs=vp8', 'video/webm'], 'video/webm;codecs=vp8', 'webm'],
    ['plain WebM', ['video/webm'], 'video/webm', 'webm'],
    ['nothing supported', [], '', 'webm'],
  ])('%s', (_, types, mimeType, ext) => {
    expect(pickRecorderType(supports(...types))).toEqual({ mimeType, ext });
  });

  it('passes over the MP4 rows when asked', () => {
    expect(pickRecorderType(supports('video/mp4', 'video/webm;codecs=vp8'), { skipMp4: true }))
      .toEqual({ mimeType: 'video/webm;codecs=vp8', ext: 'webm' });
    expect(pickRecorderType(supports('video/mp4', 'video/x-matroska;codecs=avc1'), { skipMp4: true }))
      .toEqual({ mimeType: 'video/x-matroska;codecs=avc1', ext: 'mkv' });
    expect(pickRecorderType(supports('video/mp4'), { skipMp4: true })).toEqual({ mimeType: '', ext: 'webm' });
  });

  it.each([
    ['video/mp4;codecs=avc1.42E01F', true],
    ['video/mp4; codecs="avc1.640028,mp4a.40.2"', true],
    ['video/x-matroska;codecs=h264', true],
    ['video/mp4;codecs=vp9', false],
    ['video/mp4;codecs=vp09.00.10.08', false],
    ['video/mp4', false],
    ['', false],
  ])('a started recorder reporting %j writes H.264: %s', (type, h264) => expect(writesH264(type)).toBe(h264));
});

describe('canvasSize', () => {
  it.each([
    [1280, 720, 1920, { width: 1280, height: 720 }],
    [0, 0, 1280, { width: 1280, height: 720 }],
    [0, 0, 1000, { width: 1000, height: 563 }],
    [640, 0, 640, { width: 640, height: 360 }],
  ])('camera %i x %i, configured %i', (w, h, width, size) => expect(canvasSize(w, h, width)).toEqual(size));
});
